/*
 * Turns environment entries into typed settings. The process environment is copied once, and both
 * startup_settings and the lookup from process_environment read that copy, so later changes to the
 * environment go unseen. The parsers take their entries, values or lookup as arguments and keep no
 * state. child_environment works the other way: it builds a child's entries, with the batch file's
 * identity in the form batch_file_setting reads.
 */
#include "settings/settings.h"

#include <cstdio>
#include <string_view>

// Declared by the program itself, as POSIX asks, and outside the namespace, since inside it would
// name another variable.
extern char** environ;

namespace host {
namespace {

std::optional<std::string> find_variable(const std::vector<std::string>& entries,
                                         std::string_view name) {
  for (const std::string& entry : entries) {
    // The '=' must follow the name directly, so TERM does not match "TERMINFO=x". The strict size
    // test keeps that index in range; "TERM=" still counts as set, with an empty value.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

const std::vector<std::string>& startup_environment() {
  static const std::vector<std::string> entries = [] {
    std::vector<std::string> copy;
    // The list ends at a null pointer, and environ itself can be null when the environment was
    // cleared.
    for (char** entry = environ; entry && *entry; ++entry) copy.emplace_back(*entry);
    return copy;
  }();
  return entries;
}

EnvLookup process_environment() {
  return [](const std::string& name) { return find_variable(startup_environment(), name); };
}

bool retrace_sync_setting(const std::vector<std::string>& entries) {
  static constexpr std::string_view kName = "CGASNOWCHK";
  for (const std::string_view text : entries) {
    // Goes on past longer names such as "CGASNOWCHK2=Y"; the first entry that passes both tests
    // settles the answer, even when it says no.
    if (!text.starts_with(kName) || text.size() <= kName.size()) continue;
    const char separator = text[kName.size()];
    if (separator != '=' && separator != ' ') continue;
    // Only the first character of the value counts: "=Yes" turns it on, "= Y" does not.
    const char value = text.size() > kName.size() + 1 ? text[kName.size() + 1] : '\0';
    return value == 'Y' || value == 'y' || value == 'T' || value == 't';
  }
  return false;
}

ColourMode colour_mode_from_environment(const char* no_color, const char* colorterm) {
  // Tested first, so NO_COLOR wins over any COLORTERM.
  if (no_color && *no_color) return ColourMode::none;
  if (colorterm) {
    const std::string_view value = colorterm;
    if (value == "truecolor" || value == "24bit") return ColourMode::truecolor;
  }
  return ColourMode::ansi16;
}

std::string text_colour_from_colorfgbg(const char* colorfgbg) {
  if (!colorfgbg) return "";
  const std::string_view value = colorfgbg;
  const std::string_view field = value.substr(0, value.find(';'));
  // At most two digits reach std::stoi, so it can neither throw nor overflow. "15;0" gives 15;
  // "default;0" and a lone "7" without ';' give no colour.
  if (field.empty() || field.size() > 2 || value.find(';') == value.npos ||
      field.find_first_not_of("0123456789") != field.npos) {
    return "";
  }
  const int index = std::stoi(std::string(field));
  // Going through the number drops a leading zero: "07;0" gives "7", while "16;0" is out of range.
  return index <= 15 ? std::to_string(index) : "";
}

StartupSettings startup_settings_from(const std::vector<std::string>& entries) {
  StartupSettings settings;
  settings.dumb_terminal = find_variable(entries, "TERM") == "dumb";
  // These optionals own the text that the c_str() pointers below refer to, so they must outlive
  // the call.
  const std::optional<std::string> no_color = find_variable(entries, "NO_COLOR");
  const std::optional<std::string> colorterm = find_variable(entries, "COLORTERM");
  settings.colour_mode = colour_mode_from_environment(no_color ? no_color->c_str() : nullptr,
                                                      colorterm ? colorterm->c_str() : nullptr);
  settings.retrace_sync = retrace_sync_setting(entries);
  const std::optional<std::string> colorfgbg = find_variable(entries, "COLORFGBG");
  settings.text_colour = text_colour_from_colorfgbg(colorfgbg ? colorfgbg->c_str() : nullptr);
  return settings;
}

const StartupSettings& startup_settings() {
  static const StartupSettings settings = startup_settings_from(startup_environment());
  return settings;
}

std::optional<std::string> drive_setting(char upper_letter, const EnvLookup& env) {
  std::optional<std::string> dir = env(std::string("GAZETIK_DRIVE_") + upper_letter);
  // The letter is compared as given, so only an upper-case C falls back to HOME.
  if ((!dir || dir->empty()) && upper_letter == 'C') dir = env("HOME");
  return dir;
}

std::optional<std::string> comspec_setting(const EnvLookup& env) {
  return env("COMSPEC");
}

std::optional<BatchFileIdentity> batch_file_setting(const EnvLookup& env) {
  const std::optional<std::string> value = env(kBatchFileVariable);
  if (!value) return std::nullopt;
  BatchFileIdentity file;
  char end = 0;
  // The extra %c detects trailing text: "5:12" fills two fields and is accepted, "5:12x" fills
  // three and "5" only one.
  if (std::sscanf(value->c_str(), "%llu:%llu%c", &file.device, &file.inode, &end) != 2) {
    return BatchFileIdentity{};  // no file has it: nothing runs
  }
  return file;
}

std::string batch_file_value(const BatchFileIdentity& file) {
  return std::to_string(file.device) + ":" + std::to_string(file.inode);
}

std::vector<std::string> child_environment(const std::vector<std::string>& entries,
                                           const std::optional<BatchFileIdentity>& batch) {
  // With the '=' included, variables whose names merely begin the same way are kept.
  const std::string prefix = std::string(kBatchFileVariable) + "=";
  std::vector<std::string> env;
  for (const std::string& entry : entries) {
    if (!entry.starts_with(prefix)) env.push_back(entry);
  }
  if (batch) env.push_back(prefix + batch_file_value(*batch));
  return env;
}

SourceDateEpoch source_date_epoch_setting(const EnvLookup& env) {
  const std::optional<std::string> value = env("SOURCE_DATE_EPOCH");
  if (!value || value->empty()) return {};
  long long seconds = 0;
  for (const char c : *value) {
    // The limit is tested before each multiplication, so seconds stays far below overflow however
    // long the value is.
    if (c < '0' || c > '9' || seconds > kLastEpochSecond) return {true, std::nullopt};
    seconds = seconds * 10 + (c - '0');
  }
  // Catches an excess brought by the last digit, as in 253402300800, which the loop has no further
  // turn to see.
  if (seconds > kLastEpochSecond) return {true, std::nullopt};
  return {true, seconds};
}

}  // namespace host
