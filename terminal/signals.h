// Signals: the handlers only set flags, wake the key wait, and give the terminal its modes
// back (or take them again). Everything else happens in the program's own flow.
#pragma once

#include <termios.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <string_view>

namespace host {

// A fixed buffer of terminal bytes that a signal handler may write out. Appending past its
// capacity is refused (the bytes already there stay whole), never written past the end.
template <std::size_t Capacity>
struct ModeBytes {
  char bytes[Capacity] = {};
  std::size_t length = 0;

  bool append(std::string_view text) {
    if (length > Capacity || text.size() > Capacity - length) return false;
    std::copy(text.begin(), text.end(), bytes + length);
    length += text.size();
    return true;
  }
  void clear() { length = 0; }
  std::string_view view() const { return {bytes, length}; }
};

// What a handler needs to give the terminal back without the program's help. Filled
// before the handlers can use it; the leave bytes change once, when the terminal has said
// which modes it had, and the cursor park during the run, both double-buffered.
struct TerminalModes {
  int fd = -1;
  termios found{};  // as the program found them; restored exactly at every end
  termios raw{};
  ModeBytes<48> enter;     // sets the run's modes (again after a stop)
  ModeBytes<96> leave[2];  // undoes every mode the run set, newest first
  volatile std::sig_atomic_t leave_index = 0;
  // Puts the cursor where the console's cursor stands; the way out goes on from there to
  // a fresh row and the rows below in the terminal's own colours. Both switch together.
  ModeBytes<24> park[2];
  ModeBytes<8> finish[2];
  volatile std::sig_atomic_t park_index = 0;
  // A child owns the terminal: a stop leaves it alone and a continue gives back the modes
  // found at start, not raw mode.
  volatile std::sig_atomic_t lent = 0;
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

// Installs every handler, before anything touches the terminal: a signal that comes first
// is then a break or a plain end. Later calls change nothing.
void install_signal_handlers();

// From now on the handlers give the terminal back through `modes` (null: leave it alone).
void look_after_terminal(TerminalModes* modes);

// Signals that end the process by default and are not breaks: each restores the terminal
// and then ends the process by that same signal.
inline constexpr int kEndingSignals[] = {
    SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,   SIGTRAP, SIGSYS, SIGQUIT, SIGUSR1,
    SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSTKFLT,
};

// The leave sequence, the cursor park and, unless the terminal is only lent to a child, the
// rest of the way out, gathered so that one write carries them all. Async-signal-safe.
using LeaveBytes =
    ModeBytes<sizeof(TerminalModes::leave[0].bytes) + sizeof(TerminalModes::park[0].bytes) +
              sizeof(TerminalModes::finish[0].bytes)>;
LeaveBytes leave_bytes(const TerminalModes& modes, bool finish);
// Async-signal-safe: the leave bytes in one write, then the modes found at start.
void leave_terminal(const TerminalModes& modes, bool finish = true);
// Async-signal-safe: raw modes and the enter sequence again.
void enter_terminal(const TerminalModes& modes);

}  // namespace host
