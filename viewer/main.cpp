// gzview: a board's display file as its callers see it.
//
//   gzview [FILE]            on this terminal, pausing where the file pauses
//   gzview --ansi [FILE]     an ANSI rendering in code page 437 with a SAUCE record
//   gzview --utf8 [FILE]     the same with UTF-8 glyphs
//   gzview --html [FILE]     a standalone web page of the screens
//   gzview --check [FILE]    what callers would see wrongly, on standard error
//   gzview --help | --version
//
// FILE defaults to TOWNCRY.BBS in the current directory. Exit status: 0; 1 when --check
// finds something or the terminal fails the start-up checks; 2 for a file that cannot be
// read, a failed write or a wrong command line. Every mode reads the file in pieces.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "files/dos_names.h"
#include "files/file_writes.h"
#include "settings/settings.h"
#include "text/charset.h"
#include "viewer/ansi_rendering.h"
#include "viewer/display_check.h"
#include "viewer/display_source.h"
#include "viewer/html_rendering.h"
#include "viewer/terminal_view.h"

namespace {

constexpr int kFound = 1;
constexpr int kTrouble = 2;
constexpr const char* kDefaultFile = "TOWNCRY.BBS";

constexpr const char* kUsage =
    "Usage: gzview [--ansi | --utf8 | --html | --check] [FILE]\n"
    "Shows a board's display file (default TOWNCRY.BBS) as its callers see it:\n"
    "@X colour codes, @CLS@ and @PAUSE@.\n"
    "\n"
    "  (no option)  on this terminal, of at least 80 columns and 24 rows; at a\n"
    "               pause any key goes on, q or Esc ends\n"
    "  --ansi       writes an ANSI rendering in code page 437, with a SAUCE record\n"
    "  --utf8       writes the same rendering with UTF-8 glyphs\n"
    "  --html       writes a web page of the screens, standing alone\n"
    "  --check      lists on standard error what callers would see wrongly;\n"
    "               exit status 1 when it finds anything\n"
    "  --help       this text\n"
    "  --version    the version\n";

enum class Mode { view, ansi, utf8, html, check, help, version };

struct CommandLine {
  Mode mode = Mode::view;
  std::string file = kDefaultFile;
  bool file_named = false;
};

bool mode_option(std::string_view word, Mode& mode) {
  static constexpr std::pair<std::string_view, Mode> kOptions[] = {
      {"--ansi", Mode::ansi},   {"--utf8", Mode::utf8}, {"--html", Mode::html},
      {"--check", Mode::check}, {"--help", Mode::help}, {"--version", Mode::version},
  };
  for (const auto& [name, value] : kOptions) {
    if (word == name) {
      mode = value;
      return true;
    }
  }
  return false;
}

// False, after saying why on standard error, for a command line that makes no sense.
bool parse(int argc, char** argv, CommandLine& line) {
  bool mode_given = false;
  bool file_given = false;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (!options_end && word == "--") {
      options_end = true;
    } else if (!options_end && word.size() > 1 && word[0] == '-') {
      const bool known = mode_option(word, line.mode);
      if (!known || mode_given) {
        std::fprintf(stderr, "gzview: %s option '%s'\n", known ? "one more" : "unknown",
                     host::locale_charset().shown(word).c_str());
        return false;
      }
      mode_given = true;
    } else if (file_given) {
      std::fprintf(stderr, "gzview: one file only\n");
      return false;
    } else {
      line.file = argv[i];
      file_given = line.file_named = true;
    }
  }
  return true;
}

// Standard output as a rendering's sink: false, with the reason kept, once a write fails.
class StandardOutput {
 public:
  viewer::PieceSink sink() {
    return [this](std::string_view piece) {
      if (error_ == 0 && host::write_all(STDOUT_FILENO, piece, {.device = true}) != 0)
        error_ = errno;
      return error_ == 0;
    };
  }
  // The exit status: 0, or after saying why, kTrouble.
  int status() const {
    if (error_ == 0) return 0;
    std::fprintf(stderr, "gzview: writing standard output: %s\n", std::strerror(error_));
    return kTrouble;
  }

 private:
  int error_ = 0;
};

int report_findings(const std::string& name, viewer::DisplaySource& source) {
  viewer::DisplayCheck check([&name](const viewer::Finding& finding) {
    const std::string line =
        name + ":" + std::to_string(finding.line) + ": " + finding.message + "\n";
    host::write_all(STDERR_FILENO, line, {.device = true});
  });
  if (!source.walk(check)) return kTrouble;
  check.finish();
  return check.found() ? kFound : 0;
}

// The page's title when the file has no board name line: the file's name.
std::string fallback_title(const std::string& path) {
  return host::locale_charset().shown_in_cp437(path.substr(path.find_last_of('/') + 1));
}

int render(Mode mode, viewer::DisplaySource& source, const std::string& path) {
  StandardOutput out;
  const viewer::DisplayInput input = [&source](viewer::DisplayEvents& events) {
    source.walk(events);
  };
  if (mode == Mode::html) {
    viewer::render_html(input, fallback_title(path), out.sink());
  } else {
    const auto glyphs = mode == Mode::ansi ? viewer::GlyphSet::cp437 : viewer::GlyphSet::utf8;
    viewer::render_ansi(input, {glyphs, source.date()}, out.sink());
  }
  return source.error().empty() ? out.status() : kTrouble;
}

int run(const CommandLine& line) {
  if (line.mode == Mode::help) return std::fputs(kUsage, stdout) < 0 ? kTrouble : 0;
  if (line.mode == Mode::version) {
    return std::puts("gzview (Gazetik) " GAZETIK_VERSION) < 0 ? kTrouble : 0;
  }
  // The default file is found as gazetik replaces it: its name in any letter case.
  const std::string file =
      line.file_named ? line.file
                      : host::resolve_dos_path(kDefaultFile, host::process_environment()).host_path;
  viewer::DisplaySource source;
  // Names in messages are shown in the locale's set, with control characters as '?'.
  const std::string name = host::locale_charset().shown(file);
  const auto cannot_read = [&name, &source] {
    std::fprintf(stderr, "gzview: cannot read %s: %s\n", name.c_str(), source.error().c_str());
    return kTrouble;
  };
  if (!source.open(file)) {
    if (!line.file_named && ::access(kDefaultFile, F_OK) != 0 && errno == ENOENT) {
      std::fprintf(stderr,
                   "gzview: no %s in this folder\n"
                   "Name a display file (gzview FILE), or run gazetik here first to write it.\n",
                   kDefaultFile);
      return kTrouble;
    }
    return cannot_read();
  }
  int status = 0;
  switch (line.mode) {
    case Mode::check:
      status = report_findings(name, source);
      break;
    case Mode::view:
      status = viewer::run_terminal_view(
          [&source](viewer::DisplayEvents& events) { source.walk(events); });
      break;
    default:
      status = render(line.mode, source, file);
      break;
  }
  return source.error().empty() ? status : cannot_read();
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  if (!parse(argc, argv, line)) {
    std::fprintf(stderr, "Try 'gzview --help'.\n");
    return kTrouble;
  }
  try {
    return run(line);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "gzview: out of memory\n");
    return kTrouble;
  }
}
