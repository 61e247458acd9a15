// gzwrite: the bulletin that gazetik writes, from standard input instead of its screen, for
// scripts and cron jobs.
//
//   gzwrite [-o FILE] BOARD NAME...   the heading and up to ten body lines on standard input
//   gzwrite --help | --version
//
// The board name is every word after the options, as gazetik takes its command tail. Without
// -o the bulletin is TOWNCRY.BBS in the current directory, found as gazetik finds it; -o FILE
// names a host path, and "-o -" standard output. Exit status: 0; 2 for a wrong command line or
// input that makes no bulletin (nothing is written then); a run-time error code (61 disk
// full, 75 access refused, ...) for a file that cannot be written, whose earlier bulletin
// then stays whole.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "board/bulletin_layout.h"
#include "board/display_codes.h"
#include "console/output_files.h"
#include "console/pc_clock.h"
#include "console/program_frame.h"
#include "files/dos_names.h"
#include "files/error_codes.h"
#include "files/error_texts.h"
#include "files/file_writes.h"
#include "gzwrite/newsletter_input.h"
#include "settings/settings.h"
#include "text/charset.h"

namespace {

constexpr int kTrouble = 2;
constexpr std::string_view kStandardOutput = "-";
// 9999-12-31 23:59:59 UTC: the last second whose date has a four-digit year.
constexpr long long kLastEpochSecond = 253402300799;

constexpr const char* kUsage =
    "Usage: gzwrite [-o FILE] BOARD NAME...\n"
    "Writes the bulletin TOWNCRY.BBS that gazetik writes, from standard input: the heading\n"
    "on the first line, then up to ten body lines, each taken whole (commas, blanks and\n"
    "quotes kept), at most 255 bytes in code page 437.\n"
    "\n"
    "  -o FILE    write FILE instead of TOWNCRY.BBS in the current directory;\n"
    "             -o - writes to standard output\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "The date line shows today's date, or the one SOURCE_DATE_EPOCH gives.\n";

struct CommandLine {
  std::optional<std::string> output;  // -o
  std::string board_name;
  bool help = false;
  bool version = false;
};

// False, after saying why on standard error, for a command line that makes no sense.
bool parse(int argc, char** argv, CommandLine& line) {
  static const option kLongOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  const host::Charset& charset = host::locale_charset();
  opterr = 0;
  // "+": the options end at the first word of the board name, which may hold a "-".
  for (int option; (option = getopt_long(argc, argv, "+o:", kLongOptions, nullptr)) != -1;) {
    switch (option) {
      case 'o':
        line.output = optarg;
        break;
      case 'h':
        line.help = true;
        break;
      case 'V':
        line.version = true;
        break;
      default:
        if (optopt == 'o') {
          std::fprintf(stderr, "gzwrite: -o needs a file name\n");
        } else if (optopt != 0) {
          std::fprintf(stderr, "gzwrite: unknown option '-%s'\n",
                       charset.shown(std::string(1, static_cast<char>(optopt))).c_str());
        } else {
          std::fprintf(stderr, "gzwrite: unknown option '%s'\n",
                       charset.shown(argv[optind - 1]).c_str());
        }
        return false;
    }
  }
  if (line.help || line.version) return true;
  // The words from optind on are the command tail; argv[optind - 1] stands as its program.
  line.board_name = console::command_tail_from(argc - optind + 1, argv + optind - 1, charset);
  if (line.board_name.empty()) {
    std::fprintf(stderr, "gzwrite: no board name\n");
    return false;
  }
  return true;
}

std::optional<unsigned char> control_byte_in(std::string_view text) {
  for (const char c : text) {
    if (board::is_control_byte(static_cast<unsigned char>(c))) return c;
  }
  return std::nullopt;
}

// Reads standard input to its end, or to the first line that makes no bulletin.
bool read_newsletter(board::NewsletterText& text) {
  gzwrite::NewsletterInput input(host::locale_charset());
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::fprintf(stderr, "gzwrite: reading standard input: %s\n", std::strerror(errno));
      return false;
    }
    if (got == 0 || !input.add(std::string_view(buffer, static_cast<std::size_t>(got)))) break;
  }
  input.finish();
  if (const auto& problem = input.problem()) {
    std::fprintf(stderr, "gzwrite: line %zu: %s\n", problem->line, problem->message.c_str());
    return false;
  }
  text = input.text();
  return true;
}

// The date of SOURCE_DATE_EPOCH (seconds since 1970 in UTC, as reproducible builds give
// it), else today's local date; nullopt, after saying why, for a value that is no such time.
std::optional<console::CalendarDate> bulletin_date() {
  const std::optional<std::string> epoch = host::process_environment()("SOURCE_DATE_EPOCH");
  if (!epoch || epoch->empty()) return console::local_date();
  long long seconds = 0;
  for (const char c : *epoch) {
    if (c < '0' || c > '9' || seconds > kLastEpochSecond) {
      seconds = kLastEpochSecond + 1;
      break;
    }
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds > kLastEpochSecond) {
    std::fprintf(stderr, "gzwrite: SOURCE_DATE_EPOCH is not a number of seconds since 1970\n");
    return std::nullopt;
  }
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc = {};
  ::gmtime_r(&time, &utc);
  return console::CalendarDate{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday};
}

int write_failure(const std::string& host_path, host::DosError code) {
  std::fprintf(stderr, "gzwrite: cannot write %s: %s (error %d)\n",
               host::locale_charset().shown(host_path).c_str(),
               std::string(host::error_text(code, host::Wording::kRunTime)).c_str(),
               static_cast<int>(code));
  return code;
}

// TOWNCRY.BBS in the current directory by the lookup gazetik's open_output makes: an
// existing file in any letter case is the one replaced, a name that matches two refuses.
host::ResolvedPath bulletin_in_current_directory() {
  return host::resolve_dos_path(board::kBulletinFileName, host::process_environment());
}

int write_file(const std::string& host_path, const std::string& bytes) {
  const host::DosError error = console::write_text_file(host_path, bytes);
  return error != 0 ? write_failure(host_path, error) : 0;
}

int write_standard_output(std::string_view bytes) {
  const host::DosError error = host::write_all(STDOUT_FILENO, bytes, {.device = true});
  if (error != 0) {
    std::fprintf(stderr, "gzwrite: writing standard output: %s\n", std::strerror(errno));
  }
  return error;
}

int run(const CommandLine& line) {
  if (line.help) return std::fputs(kUsage, stdout) < 0 ? kTrouble : 0;
  if (line.version) return std::puts("gzwrite (Gazetik) " GAZETIK_VERSION) < 0 ? kTrouble : 0;
  if (const auto byte = control_byte_in(line.board_name)) {
    std::fprintf(stderr,
                 "gzwrite: the board name holds control byte %02Xh, which a bulletin "
                 "cannot hold\n",
                 *byte);
    return kTrouble;
  }
  board::NewsletterText text;
  if (!read_newsletter(text)) return kTrouble;
  const std::optional<console::CalendarDate> date = bulletin_date();
  if (!date) return kTrouble;
  const std::string bytes =
      board::bulletin_file(board::bulletin_lines(line.board_name, text, console::date_text(*date)));
  if (line.output == kStandardOutput) return write_standard_output(bytes);
  if (line.output) return write_file(*line.output, bytes);
  const host::ResolvedPath where = bulletin_in_current_directory();
  if (where.error != 0) return write_failure(where.host_path, where.error);
  if (where.ambiguous) return write_failure(where.host_path, host::dos_error::kPathFileAccess);
  return write_file(where.host_path, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  if (!parse(argc, argv, line)) {
    std::fprintf(stderr, "Try 'gzwrite --help'.\n");
    return kTrouble;
  }
  try {
    return run(line);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "gzwrite: out of memory\n");
    return host::dos_error::kOutOfMemory;
  }
}
