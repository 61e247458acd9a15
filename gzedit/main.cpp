// gzedit: the bulletin that gazetik and gzwrite write, edited again with every line at hand
// and seen as callers will see it before it is saved.
//
//   gzedit [-n NAME] [FILE]   the editor on this terminal
//   gzedit --lines [FILE]     the heading and the ten body lines on standard output
//   gzedit --help | --version
//
// FILE defaults to TOWNCRY.BBS in the current directory, found as gazetik finds it. Without
// a file the lines start empty and -n names the board. Exit status: 0; 1 when the terminal
// fails the start-up checks; 2 for a wrong command line or a file of another layout (left
// alone); a run-time error code (53, 75, ...) for a file that cannot be read or named.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "board/bulletin_reading.h"
#include "console/program_frame.h"
#include "files/dos_names.h"
#include "files/file_writes.h"
#include "gzedit/bulletin_store.h"
#include "gzedit/editor.h"
#include "settings/settings.h"
#include "terminal/terminal.h"
#include "text/charset.h"
#include "viewer/terminal_view.h"

namespace {

constexpr int kTrouble = 2;
constexpr int kLeastColumns = 80;  // the editor's rows are 80 columns wide

constexpr const char* kUsage =
    "Usage: gzedit [-n NAME] [FILE]\n"
    "       gzedit --lines [FILE]\n"
    "Edits the bulletin TOWNCRY.BBS that gazetik and gzwrite write: the heading and the ten\n"
    "body lines at once, saved with the same bytes gzwrite writes for them.\n"
    "\n"
    "  -n NAME    the board's name: needed when FILE does not exist yet, else it\n"
    "             replaces the name the bulletin holds\n"
    "  --lines    writes the heading and the body lines to standard output, one a\n"
    "             line, as gzwrite reads them\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Keys: Up, Down and Enter move between lines; Left, Right, Home, End, Backspace\n"
    "and Delete edit one. Ctrl-S or F2 saves, F5 or Ctrl-P shows the bulletin as\n"
    "callers see it, Ctrl-Q or F10 ends (asking to save what is unsaved), Ctrl-C ends\n"
    "at once without saving. The date line shows today's date, or SOURCE_DATE_EPOCH's.\n";

struct CommandLine {
  std::optional<std::string> board_name;  // -n, in code page 437
  std::optional<std::string> file;        // a host path
  bool lines = false;
  bool help = false;
  bool version = false;
};

// False, after saying why on standard error, for a command line that makes no sense.
bool parse(int argc, char** argv, CommandLine& line) {
  static const option kLongOptions[] = {
      {"lines", no_argument, nullptr, 'l'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  const host::Charset& charset = host::locale_charset();
  opterr = 0;
  for (int option; (option = getopt_long(argc, argv, "n:", kLongOptions, nullptr)) != -1;) {
    switch (option) {
      case 'n': {
        // A command tail of that one word in the locale's set, as gazetik takes its own.
        const char* words[] = {"gzedit", optarg};
        line.board_name = console::command_tail_from(2, words, charset);
        break;
      }
      case 'l':
        line.lines = true;
        break;
      case 'h':
        line.help = true;
        break;
      case 'V':
        line.version = true;
        break;
      default:
        if (optopt == 'n') {
          std::fprintf(stderr, "gzedit: -n needs a board name\n");
        } else {
          std::fprintf(stderr, "gzedit: unknown option '%s'\n",
                       charset.shown(argv[optind - 1]).c_str());
        }
        return false;
    }
  }
  if (optind < argc) line.file = argv[optind++];
  if (optind < argc) {
    std::fprintf(stderr, "gzedit: one file only\n");
    return false;
  }
  if (line.lines && line.board_name) {
    std::fprintf(stderr, "gzedit: -n has no use with --lines\n");
    return false;
  }
  return true;
}

std::string shown(const std::string& host_path) {
  return host::locale_charset().shown(host_path);
}

int failure(const std::string& host_path, std::string_view doing, host::DosError code) {
  std::fprintf(stderr, "gzedit: cannot %.*s %s: %s (error %d)\n", static_cast<int>(doing.size()),
               doing.data(), shown(host_path).c_str(), gzedit::error_meaning(code),
               static_cast<int>(code));
  return code;
}

// The file named, or TOWNCRY.BBS found in any letter case; a name that matches two files
// is refused, since saving could not choose between them.
std::optional<std::string> bulletin_path(const CommandLine& line, int& status) {
  if (line.file) return *line.file;
  const host::ResolvedPath where =
      host::resolve_dos_path(board::kBulletinFileName, host::process_environment());
  if (where.error != 0) {
    status = failure(where.host_path, "read", where.error);
    return std::nullopt;
  }
  if (where.ambiguous) {
    status = failure(where.host_path, "edit", host::dos_error::kPathFileAccess);
    std::fprintf(stderr, "gzedit: more than one file is named so in another letter case\n");
    return std::nullopt;
  }
  return where.host_path;
}

// The bulletin in the file, or nullopt with `status` set after saying why.
std::optional<board::Bulletin> read_file(const std::string& path, int& status) {
  const gzedit::StoredBulletin stored = gzedit::read_stored_bulletin(path);
  if (stored.error != 0) {
    status = failure(path, "read", stored.error);
    return std::nullopt;
  }
  if (!stored.reading.bulletin) {
    std::fprintf(stderr,
                 "gzedit: %s is not a bulletin of the layout gazetik writes (%s); "
                 "it is left alone\n",
                 shown(path).c_str(), stored.reading.problem.c_str());
    status = kTrouble;
    return std::nullopt;
  }
  return stored.reading.bulletin;
}

// The eleven lines one a line, in the set gzwrite reads them in (the locale's, UTF-8 where
// the locale names none), so that its run over them gives the file back.
int print_lines(const board::Bulletin& bulletin) {
  const host::Charset& charset = host::input_charset();
  std::string out = charset.to_host(bulletin.text.heading) + "\n";
  for (const std::string& body : bulletin.text.body_lines) out += charset.to_host(body) + "\n";
  const host::DosError error = host::write_all(STDOUT_FILENO, out, {.device = true});
  if (error != 0)
    std::fprintf(stderr, "gzedit: writing standard output: %s\n", std::strerror(errno));
  return error;
}

int edit(const std::string& path, gzedit::EditorSetup& setup) {
  constexpr const char* kTooNarrow = "Requires a terminal of at least 80 columns and 24 rows";
  const viewer::ScreenTerminal opened = viewer::open_screen_terminal();
  if (!opened.terminal) return opened.status;
  host::Terminal& terminal = *opened.terminal;
  if (terminal.geometry().width < kLeastColumns) {
    terminal.restore();
    std::fprintf(stderr, "%s\n", kTooNarrow);
    return 1;
  }
  setup.prompt_row = opened.prompt_row;
  setup.retrace_sync = host::startup_settings().retrace_sync;
  setup.save = [path](const std::string& bytes) { return gzedit::write_bulletin(path, bytes); };
  try {
    gzedit::run_editor(terminal, setup);
  } catch (const host::TerminalError&) {  // it went away: nothing more is written
  }
  terminal.restore();
  return 0;
}

int run(const CommandLine& line) {
  if (line.help) return std::fputs(kUsage, stdout) < 0 ? kTrouble : 0;
  if (line.version) return std::puts("gzedit (Gazetik) " GAZETIK_VERSION) < 0 ? kTrouble : 0;
  if (line.board_name) {
    if (const auto why = board::board_name_problem(*line.board_name)) {
      std::fprintf(stderr, "gzedit: %s, which a bulletin cannot hold\n", why->c_str());
      return kTrouble;
    }
  }
  int status = 0;
  const std::optional<std::string> path = bulletin_path(line, status);
  if (!path) return status;
  if (line.lines) {
    const std::optional<board::Bulletin> bulletin = read_file(*path, status);
    return bulletin ? print_lines(*bulletin) : status;
  }
  if (!gzedit::bulletin_date()) {
    std::fprintf(stderr, "gzedit: SOURCE_DATE_EPOCH is not a number of seconds since 1970\n");
    return kTrouble;
  }
  const host::Charset& charset = host::locale_charset();
  gzedit::EditorSetup setup;
  std::string board_name;
  const bool exists = ::access(path->c_str(), F_OK) == 0 || errno != ENOENT;
  if (exists) {
    const std::optional<board::Bulletin> bulletin = read_file(*path, status);
    if (!bulletin) return status;
    board_name = line.board_name.value_or(bulletin->board_name);
    setup.text = bulletin->text;
    setup.unsaved = board_name != bulletin->board_name;
    setup.file_line = charset.shown_in_cp437(*path) + ", last updated " + bulletin->date;
  } else if (line.board_name) {
    board_name = *line.board_name;
    setup.file_line = charset.shown_in_cp437(*path) + ", a new bulletin";
  } else {
    std::fprintf(stderr, "gzedit: no file %s; -n NAME starts a new bulletin for board NAME\n",
                 shown(*path).c_str());
    return kTrouble;
  }
  setup.title = board_name + " NewsLetter";
  setup.bytes = [board_name](const board::NewsletterText& text) {
    return gzedit::bulletin_bytes(board_name, text);
  };
  setup.meaning = gzedit::error_meaning;
  return edit(*path, setup);
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  if (!parse(argc, argv, line)) {
    std::fprintf(stderr, "Try 'gzedit --help'.\n");
    return kTrouble;
  }
  try {
    return run(line);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "gzedit: out of memory\n");
    return host::dos_error::kOutOfMemory;
  }
}
