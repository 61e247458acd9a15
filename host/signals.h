// Signals: the handlers only set flags, wake the key wait, and give the terminal its modes
// back (or take them again). Everything else happens in the program's own flow.
#pragma once

#include <termios.h>

#include <cstddef>

namespace host {

// What a handler needs to give the terminal back without the program's help. Filled once
// before the handlers can use it; only the cursor park is updated during the run.
struct TerminalModes {
  int fd = -1;
  termios found{};  // as the program found them; restored exactly at every end
  termios raw{};
  char leave[96] = {};  // undoes every mode the program set, newest first
  std::size_t leave_length = 0;
  char enter[48] = {};  // sets those modes again after a stop
  std::size_t enter_length = 0;
  // Puts the cursor where the console's cursor stands; double-buffered for the handlers.
  char park[2][24] = {};
  std::size_t park_length[2] = {};
  volatile int park_index = 0;
};

// Ctrl-C, SIGTERM and SIGHUP: the PC's Ctrl-Break.
bool take_break_request();
void request_break();
// SIGWINCH, and SIGCONT after a stop: the terminal must be drawn anew.
bool take_redraw_request();

// The read end of a pipe that becomes readable whenever a signal arrives, so that a wait
// for keys never sleeps through one. drain_wakeups empties it.
int wakeup_fd();
void drain_wakeups();

// Installs every handler; `modes` may be null when there is no terminal to look after.
void install_signal_handlers(TerminalModes* modes);

// The terminal has been given back: handlers leave it alone from now on.
void release_terminal_modes();

// Async-signal-safe: the leave sequence, the cursor park, and the modes found at start.
void leave_terminal(const TerminalModes& modes);
// Async-signal-safe: raw modes and the enter sequence again.
void enter_terminal(const TerminalModes& modes);

}  // namespace host
