// A compiled terminfo entry (term(5)): a header of six little-endian shorts, the names,
// the booleans (a byte each), the numbers (two bytes each, or four in the 32-bit format),
// the string offsets and the string table. Every offset is checked: the file may be anyone's.
#include "terminal/terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {
namespace {

constexpr int kLegacyMagic = 0432;
constexpr int kWideMagic = 01036;  // numbers as 32-bit values
constexpr int kBce = 28;           // the index of bce among the booleans
constexpr int kAcsc = 146;         // the index of acsc among the string capabilities
constexpr std::size_t kMaxEntry = 1 << 16;
const char* const kSystemDirectories[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

std::optional<std::string> read_small_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buffer[4096];
  ssize_t n = 0;
  while (data.size() <= kMaxEntry && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (n < 0 || data.size() > kMaxEntry) return std::nullopt;
  return data;
}

int short_at(std::string_view data, std::size_t offset) {
  const auto low = static_cast<std::uint8_t>(data[offset]);
  const auto high = static_cast<std::uint8_t>(data[offset + 1]);
  return static_cast<std::int16_t>(low | (high << 8));
}

// The header's counts, or nullopt when the entry is damaged.
struct Layout {
  int magic, names, booleans, numbers, strings, table_size;
};

std::optional<Layout> layout_of(std::string_view data) {
  if (data.size() < 12) return std::nullopt;
  const int magic = short_at(data, 0);
  if (magic != kLegacyMagic && magic != kWideMagic) return std::nullopt;
  int counts[5];
  for (int i = 0; i < 5; ++i) {
    counts[i] = short_at(data, 2 + 2 * i);
    if (counts[i] < 0) return std::nullopt;
  }
  return Layout{magic, counts[0], counts[1], counts[2], counts[3], counts[4]};
}

// The entry's bce flag; false when it has none or the entry is damaged.
bool bce_of(std::string_view data, const Layout& layout) {
  const std::size_t at = 12 + static_cast<std::size_t>(layout.names) + kBce;
  return layout.booleans > kBce && at < data.size() && data[at] == 1;
}

// The acsc string of a compiled entry; nullopt when it has none or the entry is damaged.
std::optional<std::string_view> acsc_of(std::string_view data, const Layout& layout) {
  std::size_t offset = 12 + static_cast<std::size_t>(layout.names + layout.booleans);
  offset += offset % 2;
  offset += static_cast<std::size_t>(layout.numbers) * (layout.magic == kWideMagic ? 4 : 2);
  const std::size_t table = offset + 2 * static_cast<std::size_t>(layout.strings);
  const int table_size = layout.table_size;
  if (layout.strings <= kAcsc || table + static_cast<std::size_t>(table_size) > data.size()) {
    return std::nullopt;
  }
  const int start = short_at(data, offset + 2 * kAcsc);
  if (start < 0 || start >= table_size) return std::nullopt;
  const std::string_view text = data.substr(table + static_cast<std::size_t>(start),
                                            static_cast<std::size_t>(table_size - start));
  const std::size_t end = text.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(0, end);
}

// acsc is pairs: the VT100 character, then what this terminal sends for it.
bool maps_to_itself(std::string_view acsc, char c) {
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    if (acsc[i] == c) return acsc[i + 1] == c;
  }
  return false;
}

void add_system_directories(std::vector<std::string>& directories) {
  for (const char* directory : kSystemDirectories) directories.emplace_back(directory);
}

}  // namespace

std::vector<std::string> terminfo_directories(const EnvLookup& env) {
  std::vector<std::string> directories;
  if (const auto terminfo = env("TERMINFO"); terminfo && !terminfo->empty()) {
    directories.push_back(*terminfo);
  }
  if (const auto home = env("HOME"); home && !home->empty()) {
    directories.push_back(*home + "/.terminfo");
  }
  if (const auto dirs = env("TERMINFO_DIRS")) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t colon = dirs->find(':', start);
      const std::string part = dirs->substr(start, colon - start);
      if (part.empty()) {
        add_system_directories(directories);
      } else {
        directories.push_back(part);
      }
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  add_system_directories(directories);
  return directories;
}

TerminalFacts terminal_facts(const std::string& term, const std::vector<std::string>& directories) {
  if (term.empty() || term.find('/') != std::string::npos || term[0] == '.') return {};
  static const char kHex[] = "0123456789abcdef";
  const auto first = static_cast<std::uint8_t>(term[0]);
  const std::string letter(1, term[0]);
  const std::string hex = {kHex[first >> 4], kHex[first & 0x0F]};
  for (const std::string& directory : directories) {
    for (const std::string& sub : {letter, hex}) {
      const std::optional<std::string> data = read_small_file(directory + "/" + sub + "/" + term);
      if (!data) continue;
      const std::optional<Layout> layout = layout_of(*data);
      if (!layout) return TerminalFacts{false, false};
      const std::optional<std::string_view> acsc = acsc_of(*data, *layout);
      return TerminalFacts{acsc && maps_to_itself(*acsc, 'q') && maps_to_itself(*acsc, 'x'),
                           bce_of(*data, *layout)};
    }
  }
  return {};
}

const TerminalFacts& terminal_facts() {
  static const TerminalFacts facts = [] {
    const EnvLookup env = process_environment();
    return terminal_facts(env("TERM").value_or(""), terminfo_directories(env));
  }();
  return facts;
}

const Charset& terminal_charset() {
  if (locale_charset().kind() != Charset::Kind::other) return locale_charset();
  static const Charset charset(locale_codeset(), terminal_facts().dec_graphics);
  return charset;
}

}  // namespace host
