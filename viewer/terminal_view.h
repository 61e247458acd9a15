// The display file on this terminal, as a caller's 80x25 colour screen shows it: drawn
// through the host's terminal (its glyphs, colours, signals and restore on every way out),
// stopping at each pause with a prompt on the bottom row until a key comes. q or Esc at a
// pause ends the view, as does Ctrl-C anywhere; the last screen stays on the terminal.
#pragma once

#include <memory>

#include "terminal/console_device.h"
#include "terminal/terminal.h"
#include "viewer/display_walk.h"

namespace viewer {

// The controlling terminal for a screen 80 columns wide, and the row a prompt on its last
// visible row takes (1-25). No terminal: nullptr after saying why on standard error, with
// `status` the program's exit status (1; 0 where the terminal went away meanwhile).
struct ScreenTerminal {
  std::unique_ptr<host::Terminal> terminal;
  int prompt_row = 25;
  int status = 0;
};
ScreenTerminal open_screen_terminal();

// The process's exit status: 0, or 1 when the terminal fails the start-up checks.
int run_terminal_view(const DisplayInput& input);

// Shows the file on `device` up to its end or until the user ends the view; the pause
// prompt goes on `prompt_row` (1-25). The last frame shows the screen without the prompt.
// True when a Ctrl-Break (Ctrl-C, SIGTERM, SIGHUP) ended the view, which it takes.
bool show_display(const DisplayInput& input, host::ConsoleDevice& device, int prompt_row);

}  // namespace viewer
