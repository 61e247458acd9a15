/*
 * Asynchronous signals become requests that the main flow collects later: a handler sets a flag
 * and writes a byte to a pipe, a wait on wakeup_fd ends, and take_break_request or
 * take_redraw_request reads and clears the flag. Crash signals instead put the terminal back and
 * are then raised again. The handlers that touch the terminal reach it through one shared pointer,
 * which is null when there is no terminal or it has been released. A handler can interrupt the
 * program at nearly every point, so this code keeps to sig_atomic_t flags and async-signal-safe
 * calls.
 */
#include "host/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace host {

namespace {

volatile std::sig_atomic_t break_requested = 0;
volatile std::sig_atomic_t redraw_requested = 0;
TerminalModes* terminal_modes = nullptr;
// Both ends stay -1 when no pipe could be made; wake and drain_wakeups then do nothing, and
// wakeup_fd returns -1.
int wake_pipe[2] = {-1, -1};

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Entry i holds the action that kCrashSignals[i] had before installation, so both arrays must keep
// the same order.
struct sigaction previous_crash_actions[sizeof kCrashSignals / sizeof kCrashSignals[0]];

void write_fully(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void wake() {
  if (wake_pipe[1] >= 0) {
    const char byte = 0;
    // A failed write may be ignored: the pipe is non-blocking, and if it is full it is already
    // readable, which is all a waiter needs.
    [[maybe_unused]] ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
  }
}

void on_break(int) {
  // The write in wake may change errno, which the interrupted code may be about to test.
  const int saved_errno = errno;
  break_requested = 1;
  wake();
  errno = saved_errno;
}

void on_resize(int) {
  const int saved_errno = errno;
  redraw_requested = 1;
  wake();
  errno = saved_errno;
}

void set_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait must see the signal
  sigaction(signal_number, &action, nullptr);
}

// A stop from outside: give the terminal back, stop, and take it again when continued.
void on_stop(int) {
  const int saved_errno = errno;
  if (terminal_modes) leave_terminal(*terminal_modes);
  // The default action must be in place, or raise would only call this handler again. SIGTSTP is
  // also blocked while its own handler runs, so without the unblocking the raise would stay
  // pending instead of stopping the process here.
  set_handler(SIGTSTP, SIG_DFL);
  sigset_t stop_set;
  sigemptyset(&stop_set);
  sigaddset(&stop_set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop_set, nullptr);
  raise(SIGTSTP);
  // Continued.
  set_handler(SIGTSTP, on_stop);
  if (terminal_modes) enter_terminal(*terminal_modes);
  redraw_requested = 1;
  wake();
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  if (terminal_modes) enter_terminal(*terminal_modes);
  redraw_requested = 1;
  wake();
  errno = saved_errno;
}

// Raising the signal again under its earlier action lets the process end as it would have without
// this handler, for example with a core dump.
void on_crash(int signal_number) {
  if (terminal_modes) leave_terminal(*terminal_modes);
  for (std::size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    if (kCrashSignals[i] == signal_number)
      sigaction(signal_number, &previous_crash_actions[i], nullptr);
  }
  raise(signal_number);
}

void open_wake_pipe() {
  if (wake_pipe[0] >= 0) return;
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
}

}  // namespace

bool take_break_request() {
  // Several signals before one call count as a single request.
  if (!break_requested) return false;
  break_requested = 0;
  return true;
}

void request_break() {
  break_requested = 1;
}

bool take_redraw_request() {
  if (!redraw_requested) return false;
  redraw_requested = 0;
  return true;
}

int wakeup_fd() {
  return wake_pipe[0];
}

void drain_wakeups() {
  char buffer[64];
  // The read end is non-blocking, so an empty pipe ends the loop with an error instead of hanging.
  while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

void install_signal_handlers(TerminalModes* modes) {
  // The pointer and the pipe come first because a signal can arrive as soon as its handler is set.
  terminal_modes = modes;
  open_wake_pipe();
  set_handler(SIGINT, on_break);
  set_handler(SIGTERM, on_break);
  set_handler(SIGHUP, on_break);
  set_handler(SIGWINCH, on_resize);
  set_handler(SIGCONT, on_continue);
  set_handler(SIGTSTP, on_stop);
  for (std::size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    struct sigaction action {};
    action.sa_handler = on_crash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(kCrashSignals[i], &action, &previous_crash_actions[i]);
  }
}

void release_terminal_modes() {
  terminal_modes = nullptr;
}

void leave_terminal(const TerminalModes& modes) {
  if (modes.fd < 0) return;
  write_fully(modes.fd, modes.leave, modes.leave_length);
  // The index is read once so that the bytes and their length come from the same slot.
  const int park = modes.park_index;
  write_fully(modes.fd, modes.park[park], modes.park_length[park]);
  tcsetattr(modes.fd, TCSANOW, &modes.found);
}

void enter_terminal(const TerminalModes& modes) {
  if (modes.fd < 0) return;
  tcsetattr(modes.fd, TCSANOW, &modes.raw);
  write_fully(modes.fd, modes.enter, modes.enter_length);
}

}  // namespace host
