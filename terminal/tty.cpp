#include "terminal/tty.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "terminal/signals.h"

namespace host {

void Tty::went_away() {
  gone_ = true;
  throw TerminalError{TerminalFailure::gone};
}

std::size_t Tty::read(char* into, std::size_t most) {
  if (gone_) went_away();
  const ssize_t count = ::read(fd_, into, most);
  if (count > 0) return static_cast<std::size_t>(count);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  went_away();
}

void Tty::write(std::string_view bytes) {
  if (gone_) went_away();
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) went_away();
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

Tty::Waited Tty::wait(std::optional<std::chrono::milliseconds> timeout, bool wakeups) {
  if (gone_) went_away();
  pollfd watch[2] = {{fd_, POLLIN, 0}, {wakeup_fd(), POLLIN, 0}};
  const int watched = wakeups && wakeup_fd() >= 0 ? 2 : 1;
  const int ready = ::poll(watch, watched, timeout ? static_cast<int>(timeout->count()) : -1);
  if (ready < 0) {
    if (errno == EINTR) return wakeups ? Waited::signal : Waited::timeout;
    went_away();
  }
  if (ready == 0) return Waited::timeout;
  if (watched == 2 && (watch[1].revents & POLLIN)) {
    drain_wakeups();
    return Waited::signal;
  }
  if (watch[0].revents & POLLIN) return Waited::input;
  went_away();  // a hang-up or an error, and nothing to read
}

int Tty::waiting() const {
  int count = 0;
  if (::ioctl(fd_, FIONREAD, &count) != 0) return 0;
  return count;
}

TerminalSize Tty::size() const {
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) != 0) return TerminalSize{0, 0};
  return TerminalSize{size.ws_row, size.ws_col};
}

void Tty::give_back(std::string_view bytes) {
  for (char byte : bytes) {
    if (::ioctl(fd_, TIOCSTI, &byte) != 0) return;
  }
}

void Tty::discard_input() {
  tcflush(fd_, TCIFLUSH);
}

}  // namespace host
