// Every setting taken from the environment, each under one name. The process environment
// is copied once, at first use; nothing else in the tree reads it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

// Reads one environment variable; nullopt when it is unset. Injected so tests need not
// touch the process environment.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The environment entries ("NAME=value") in the order the process was given them.
const std::vector<std::string>& startup_environment();

// The lookup over startup_environment(): the first "NAME=" entry, as getenv finds it.
EnvLookup process_environment();

// CGASNOWCHK: the first entry that starts with the name followed by "=" or a blank decides;
// "Y"/"T" (either case) turn retrace_sync on, "N"/"F" off, anything else (or no entry)
// leaves it off: this host is never a snowy adapter.
bool retrace_sync_setting(const std::vector<std::string>& entries);

// How colours are drawn: the 16 ANSI colours, the exact VGA palette, or none.
enum class ColourMode { ansi16, truecolor, none };

// NO_COLOR (not empty) turns colour off; COLORTERM truecolor/24bit gives the VGA palette.
ColourMode colour_mode_from_environment(const char* no_color, const char* colorterm);

// The text colour of COLORFGBG ("fg;bg" or "fg;xpm;bg") when it is a palette index 0-15;
// empty otherwise.
std::string text_colour_from_colorfgbg(const char* colorfgbg);

// The settings that the terminal and the console take once at start-up.
struct StartupSettings {
  bool dumb_terminal = false;                   // TERM is "dumb": no screen to draw on
  ColourMode colour_mode = ColourMode::ansi16;  // NO_COLOR, COLORTERM
  bool retrace_sync = false;                    // CGASNOWCHK
  // COLORFGBG's text colour as a palette number ("" when it names none): where the
  // terminal cannot be asked for its cursor's colour, the one its unset cursor is drawn in.
  std::string text_colour;
};
StartupSettings startup_settings_from(const std::vector<std::string>& entries);
const StartupSettings& startup_settings();

// The host directory that drive `upper_letter` (A-Z) names: GAZETIK_DRIVE_X, and for C,
// when that is unset or empty, HOME. Nullopt when neither gives one; may be empty.
std::optional<std::string> drive_setting(char upper_letter, const EnvLookup& env);

// COMSPEC: the command interpreter to run, nullopt when unset.
std::optional<std::string> comspec_setting(const EnvLookup& env);

// GAZETIK_BATCH_FILE: "<device>:<inode>" of the batch file that install made, set for the
// interpreter it runs, which runs no other file in its place. Nullopt when unset; a value
// not of that form names no file.
inline constexpr const char* kBatchFileVariable = "GAZETIK_BATCH_FILE";
struct BatchFileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
};
std::optional<BatchFileIdentity> batch_file_setting(const EnvLookup& env);
std::string batch_file_value(const BatchFileIdentity& file);

// The environment a child is given: `entries` (this program's) in their order, without the
// batch file's identity that this program was itself given, with `batch`'s where there is one.
std::vector<std::string> child_environment(const std::vector<std::string>& entries,
                                           const std::optional<BatchFileIdentity>& batch);

// SOURCE_DATE_EPOCH: seconds since 1970 in UTC, as reproducible builds give them, that fix
// the date of output which must come out the same on every run; at most the last second of
// year 9999, so the date keeps four digits. `given`: set and not empty; `seconds` is then
// nullopt for a value that is no such count (a sign, a blank, an exponent, too large).
struct SourceDateEpoch {
  bool given = false;
  std::optional<long long> seconds;
};
inline constexpr long long kLastEpochSecond = 253402300799;  // 9999-12-31 23:59:59 UTC
SourceDateEpoch source_date_epoch_setting(const EnvLookup& env);

}  // namespace host
