// gzedit's editing session on a console device: the eleven lines edited in place, saved,
// previewed as callers see them, and the way out with the question when something is
// unsaved. Ctrl-C (or SIGTERM, SIGHUP) ends at once without saving.
#pragma once

#include <functional>
#include <string>

#include "board/bulletin_layout.h"
#include "files/error_codes.h"
#include "terminal/console_device.h"

namespace gzedit {

struct EditorSetup {
  std::string title;      // code page 437: the board's name as the screen shows it
  std::string file_line;  // code page 437: which file, and what it holds
  board::NewsletterText text;
  bool unsaved = false;  // the lines differ from the file already (a new board name)
  bool retrace_sync = false;
  int prompt_row = 25;  // where the preview's pause prompt goes: the last visible row
  // The file's bytes for these lines, and the writer that puts them in place (0 or the
  // run-time error code).
  std::function<std::string(const board::NewsletterText&)> bytes;
  std::function<host::DosError(const std::string&)> save;
  std::function<const char*(host::DosError)> meaning;
};

void run_editor(host::ConsoleDevice& device, const EditorSetup& setup);

}  // namespace gzedit
