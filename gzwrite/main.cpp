// gzwrite: the bulletin that gazetik writes, from standard input instead of its screen, for
// scripts and cron jobs.
//
//   gzwrite [-o FILE] [-f SET] BOARD NAME...   the heading and up to ten body lines on standard
//   input gzwrite --help | --version
//
// The board name is every word after the options, as gazetik takes its command tail. Standard
// input and the board name are in the locale's set (UTF-8 where the locale has none of its
// own), or the one -f (--from-code) names in iconv's words. Without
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
#include <memory>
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

constexpr const char* kUsage =
    "Usage: gzwrite [-o FILE] [-f SET] BOARD NAME...\n"
    "Writes the bulletin TOWNCRY.BBS that gazetik writes, from standard input: the heading\n"
    "on the first line, then up to ten body lines, each taken whole (commas, blanks and\n"
    "quotes kept), at most 255 bytes in code page 437.\n"
    "\n"
    "  -o FILE    write FILE instead of TOWNCRY.BBS in the current directory;\n"
    "             -o - writes to standard output\n"
    "  -f, --from-code SET\n"
    "             the character set of standard input and the board name, by iconv's\n"
    "             names (CP1252, ISO-8859-15); without it the locale's, or UTF-8\n"
    "             where the locale names none (C, POSIX)\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "The date line shows today's date, or the one SOURCE_DATE_EPOCH gives.\n";

struct CommandLine {
  std::optional<std::string> output;         // -o
  std::unique_ptr<host::Charset> named_set;  // -f
  const host::Charset* input_set = &host::input_charset();
  std::string board_name;
  bool help = false;
  bool version = false;
};

// The set -f names, as the input's; false, after saying why, for one that cannot be read.
bool take_input_set(const std::string& name, CommandLine& line) {
  const std::string shown = host::locale_charset().shown(name);
  switch (host::input_codeset(name)) {
    case host::InputCodeset::readable:
      line.named_set = std::make_unique<host::Charset>(name);
      line.input_set = line.named_set.get();
      return true;
    case host::InputCodeset::unknown:
      std::fprintf(stderr, "gzwrite: unknown character set '%s' ('iconv -l' lists them)\n",
                   shown.c_str());
      return false;
    case host::InputCodeset::not_ascii_based:
      std::fprintf(stderr,
                   "gzwrite: character set '%s' cannot be read line by line: its bytes "
                   "00h-7Fh are not ASCII\n",
                   shown.c_str());
      return false;
  }
  return false;
}

// False, after saying why, for a word of the board name with a byte not valid in its set.
bool valid_board_name_word(std::string_view word, const host::Charset& set) {
  const std::optional<std::size_t> invalid = set.input_to_code_page(word).invalid_at;
  if (!invalid) return true;
  std::fprintf(stderr, "gzwrite: the board name holds byte %s, which is not valid in %s; %s\n",
               gzwrite::hex_byte(static_cast<unsigned char>(word[*invalid])).c_str(),
               set.name().c_str(), gzwrite::kNameTheSet);
  return false;
}

// False, after saying why on standard error, for a command line that makes no sense.
bool parse(int argc, char** argv, CommandLine& line) {
  static const option kLongOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"from-code", required_argument, nullptr, 'f'},
      {nullptr, 0, nullptr, 0},
  };
  const host::Charset& charset = host::locale_charset();
  opterr = 0;
  // "+": the options end at the first word of the board name, which may hold a "-".
  for (int option; (option = getopt_long(argc, argv, "+o:f:", kLongOptions, nullptr)) != -1;) {
    switch (option) {
      case 'o':
        line.output = optarg;
        break;
      case 'f':
        if (!take_input_set(optarg, line)) return false;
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
        } else if (optopt == 'f') {
          std::fprintf(stderr, "gzwrite: %s needs a character set\n", argv[optind - 1]);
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
  for (int word = optind; word < argc; ++word) {
    if (!valid_board_name_word(argv[word], *line.input_set)) return false;
  }
  // The words from optind on are the command tail; argv[optind - 1] stands as its program.
  line.board_name =
      console::command_tail_from(argc - optind + 1, argv + optind - 1, *line.input_set);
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
bool read_newsletter(const host::Charset& input_set, board::NewsletterText& text) {
  gzwrite::NewsletterInput input(input_set);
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
  const host::SourceDateEpoch epoch = host::source_date_epoch_setting(host::process_environment());
  if (!epoch.given) return console::local_date();
  if (!epoch.seconds) {
    std::fprintf(stderr, "gzwrite: SOURCE_DATE_EPOCH is not a number of seconds since 1970\n");
    return std::nullopt;
  }
  return console::utc_date(*epoch.seconds);
}

int write_failure(const std::string& host_path, host::DosError code) {
  std::fprintf(stderr, "gzwrite: cannot write %s: %s (error %d)\n",
               host::locale_charset().shown(host_path).c_str(),
               std::string(host::error_text(code, host::Wording::run_time)).c_str(),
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
  if (!read_newsletter(*line.input_set, text)) return kTrouble;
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
