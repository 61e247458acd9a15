#include "terminal/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace host {

namespace {

volatile std::sig_atomic_t break_requested = 0;
volatile std::sig_atomic_t redraw_requested = 0;
TerminalModes* volatile terminal_modes = nullptr;
int wake_pipe[2] = {-1, -1};
bool installed = false;
constexpr std::size_t kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
// What was there before, given back before the signal is raised again (a sanitizer's
// fault report, or the default end).
struct sigaction previous_actions[kEndingCount];

void write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void wake() {
  if (wake_pipe[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
  }
}

void on_break(int) {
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

void set_handler(int signal_number, void (*handler)(int), int flags = 0) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // no SA_RESTART: a wait must see the signal
  sigaction(signal_number, &action, nullptr);
}

void unblock(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// After a continue: while a child holds the terminal it gets the modes found at start back;
// otherwise raw mode returns and the grid is redrawn.
void take_terminal_after_continue() {
  TerminalModes* modes = terminal_modes;
  if (modes && modes->lent) {
    tcsetattr(modes->fd, TCSANOW, &modes->found);
  } else if (modes) {
    enter_terminal(*modes);
  }
  redraw_requested = 1;
  wake();
}

// A stop from outside: give the terminal back, stop, and take it again when continued.
// While a child owns the terminal it is the child's: the stop leaves it as it is, and
// the continue gives back the modes found at start, which the child runs in.
void on_stop(int) {
  const int saved_errno = errno;
  TerminalModes* modes = terminal_modes;
  if (modes && !modes->lent) leave_terminal(*modes);
  set_handler(SIGTSTP, SIG_DFL);
  unblock(SIGTSTP);
  raise(SIGTSTP);
  // Continued.
  set_handler(SIGTSTP, on_stop);
  take_terminal_after_continue();
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  take_terminal_after_continue();
  errno = saved_errno;
}

// The terminal first, then the end the signal would have brought: with the earlier
// action back, the signal is raised again and is delivered as this handler returns
// (a fault re-executes and faults again).
void on_ending_signal(int signal_number) {
  TerminalModes* modes = terminal_modes;
  if (modes && !modes->lent) leave_terminal(*modes);
  for (std::size_t i = 0; i < kEndingCount; ++i) {
    if (kEndingSignals[i] == signal_number) sigaction(signal_number, &previous_actions[i], nullptr);
  }
  raise(signal_number);
}

void open_wake_pipe() {
  if (wake_pipe[0] >= 0) return;
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
}

}  // namespace

bool take_break_request() {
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
  while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

void install_signal_handlers() {
  if (installed) return;
  installed = true;
  open_wake_pipe();
  set_handler(SIGINT, on_break);
  set_handler(SIGTERM, on_break);
  set_handler(SIGHUP, on_break);
  set_handler(SIGWINCH, on_resize);
  set_handler(SIGCONT, on_continue);
  set_handler(SIGTSTP, on_stop);
  // One call a signal sets the handler and gives the action before it. A signal that
  // whoever started us ignores stays ignored (nohup, a background job): its action goes
  // back. Meanwhile it would find the handler, which with no terminal looked after puts
  // that same action back and raises the signal again, so it is ignored all the same.
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < kEndingCount; ++i) {
    const int signal_number = kEndingSignals[i];
    if (sigaction(signal_number, &action, &previous_actions[i]) != 0) continue;
    if (previous_actions[i].sa_handler == SIG_IGN) {
      sigaction(signal_number, &previous_actions[i], nullptr);
    }
  }
}

void look_after_terminal(TerminalModes* modes) {
  terminal_modes = modes;
}

LeaveBytes leave_bytes(const TerminalModes& modes, bool finish) {
  LeaveBytes bytes;
  bytes.append(modes.leave[modes.leave_index].view());
  const int park = modes.park_index;
  bytes.append(modes.park[park].view());
  if (finish) bytes.append(modes.finish[park].view());
  return bytes;
}

void leave_terminal(const TerminalModes& modes, bool finish) {
  if (modes.fd < 0) return;
  write_fully(modes.fd, leave_bytes(modes, finish).view());
  tcsetattr(modes.fd, TCSANOW, &modes.found);
}

void enter_terminal(const TerminalModes& modes) {
  if (modes.fd < 0) return;
  tcsetattr(modes.fd, TCSANOW, &modes.raw);
  write_fully(modes.fd, modes.enter.view());
}

}  // namespace host
