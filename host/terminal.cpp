#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace host {

// Sequences for the run as a whole (frames use those of terminal_output):
//   CSI ? 25 l / h     cursor hidden / shown
//   CSI ? 7 l / h      automatic wrap off / on
//   CSI ? 1036 h / l   Alt sends ESC on / off
//   CSI r              scroll region reset (moves the cursor home)
//   CSI 0 m            attributes reset
//   CSI 6 n            cursor position query, answered CSI row ; column R
//   BEL                the bell
namespace {

using Clock = KeyDecoder::Clock;

constexpr auto kCursorQueryTimeout = std::chrono::milliseconds(500);
// The PC waited for 8 changes of its 18.2 Hz tick counter after a beep.
constexpr long kBeepWaitNanoseconds = 8L * 65536L * 1000000000L / 1193180L;

TerminalSize read_size(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return TerminalSize{0, 0};
  return TerminalSize{size.ws_row, size.ws_col};
}

termios raw_modes_from(const termios& found) {
  termios raw = found;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  // ISIG stays, so Ctrl-C still raises SIGINT; Ctrl-Z and Ctrl-\ become ordinary keys.
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VINTR] = 3;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

void sleep_for_nanoseconds(long nanoseconds) {
  timespec rest{nanoseconds / 1000000000L, nanoseconds % 1000000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

const char* start_failure_message(StartFailure failure) {
  switch (failure) {
    case StartFailure::no_terminal:
      return "Requires a terminal";
    case StartFailure::too_small:
      return "Requires a terminal of at least 40 columns and 24 rows";
    case StartFailure::none:
      break;
  }
  return "";
}

std::unique_ptr<Terminal> Terminal::open(StartFailure& failure) {
  failure = StartFailure::no_terminal;
  const char* term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) return nullptr;
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  std::unique_ptr<Terminal> terminal(new Terminal(fd));
  if (!terminal->start(failure)) return nullptr;
  failure = StartFailure::none;
  return terminal;
}

Terminal::Terminal(int fd)
    : fd_(fd),
      renderer_(colour_mode_from_environment(std::getenv("NO_COLOR"), std::getenv("COLORTERM"))) {}

Terminal::~Terminal() {
  restore();
  ::close(fd_);
}

bool Terminal::start(StartFailure& failure) {
  if (tcgetattr(fd_, &modes_.found) != 0) return false;
  const TerminalSize size = read_size(fd_);
  if (size.columns < 40 || size.rows < 24) {
    failure = StartFailure::too_small;
    return false;
  }
  modes_.fd = fd_;
  modes_.raw = raw_modes_from(modes_.found);
  push_undo("", "\x1b[0m");
  push_undo("", "\x1b[r");
  push_undo("\x1b[?25l", "\x1b[?25h");
  push_undo("\x1b[?7l", "\x1b[?7h");
  push_undo("\x1b[?1036h", "\x1b[?1036l");
  install_signal_handlers(&modes_);
  enter_terminal(modes_);

  int row = 0;
  int column = 0;
  query_cursor(size, row, column);
  const int width = size.columns >= 80 ? 80 : 40;
  const int top = grid_top_for_cursor(row);
  renderer_.set_layout(top, size);
  geometry_ = Geometry{width, row - top + 1, std::clamp(column, 1, width)};
  return true;
}

// Each mode the run sets is listed with its undo; the leave sequence undoes them newest
// first, so every way out (normal, signal, crash) runs the same unwinding.
void Terminal::push_undo(const char* enter, const char* undo) {
  undo_stack_[undo_count_++] = undo;
  const std::size_t enter_length = std::strlen(enter);
  std::memcpy(modes_.enter + modes_.enter_length, enter, enter_length);
  modes_.enter_length += enter_length;
  modes_.leave_length = 0;
  for (int i = undo_count_ - 1; i >= 0; --i) {
    const std::size_t length = std::strlen(undo_stack_[i]);
    std::memcpy(modes_.leave + modes_.leave_length, undo_stack_[i], length);
    modes_.leave_length += length;
  }
}

// Keys that come before the answer are kept in order; no answer within the timeout puts
// the cursor on the last row, and a late answer is dropped by the decoder.
void Terminal::query_cursor(TerminalSize size, int& row, int& column) {
  row = size.rows;
  column = 1;
  write_all("\x1b[6n");
  decoder_.expect_cursor_report();
  const Clock::time_point give_up = Clock::now() + kCursorQueryTimeout;
  while (decoder_.cursor_report_expected()) {
    while (std::optional<DecodedEvent> event = decoder_.next(Clock::now())) {
      if (event->kind == DecodedEvent::Kind::key) {
        typed_ahead_.push_back(event->key);
      } else {
        row = std::clamp(event->report.row, 1, size.rows);
        column = event->report.column;
      }
    }
    if (!decoder_.cursor_report_expected()) break;
    const int timeout = milliseconds_until(give_up);
    if (timeout == 0) break;
    pollfd watch{fd_, POLLIN, 0};
    const int ready = ::poll(&watch, 1, timeout);
    if (ready > 0 && !read_input()) break;
  }
}

void Terminal::present(const Frame& frame) {
  if (gone_) return;
  if (take_redraw_request()) apply_size_change();
  output_.clear();
  renderer_.render(frame, output_);
  write_all(output_);
  last_frame_.emplace(frame);
  last_frame_->scrolls = 0;
  update_park(frame);
}

// After a resize or a stop the terminal may show anything, and the grid may belong
// elsewhere: the 25 rows that end at the bottom when it no longer fits where it was.
void Terminal::apply_size_change() {
  const TerminalSize size = read_size(fd_);
  if (size.rows <= 0 || size.columns <= 0) return;
  int top = renderer_.top();
  if (top + kGridRows - 1 > size.rows) top = std::max(1, size.rows - kGridRows + 1);
  renderer_.set_layout(top, size);
  renderer_.forget();
}

void Terminal::redraw_last_frame() {
  apply_size_change();
  if (!last_frame_) return;
  const Frame frame = *last_frame_;
  present(frame);
}

void Terminal::update_park(const Frame& frame) {
  // Written after the leave sequence, whose scroll-region reset sent the cursor home.
  const std::string park = renderer_.park_sequence(frame);
  const int next = 1 - modes_.park_index;
  const std::size_t length = std::min(park.size(), sizeof modes_.park[next]);
  std::memcpy(modes_.park[next], park.data(), length);
  modes_.park_length[next] = length;
  modes_.park_index = next;
}

void Terminal::bell() {
  if (!gone_) write_all("\a");
  sleep_for_nanoseconds(kBeepWaitNanoseconds);
}

std::optional<KeyStroke> Terminal::wait_key() {
  for (;;) {
    if (!typed_ahead_.empty()) {
      const KeyStroke key = typed_ahead_.front();
      typed_ahead_.pop_front();
      return key;
    }
    if (std::optional<DecodedEvent> event = decoder_.next(Clock::now())) {
      if (event->kind == DecodedEvent::Kind::key) return event->key;
      continue;
    }
    if (take_redraw_request()) redraw_last_frame();
    const std::optional<Clock::time_point> deadline = decoder_.deadline();
    pollfd watch[2] = {{fd_, POLLIN, 0}, {wakeup_fd(), POLLIN, 0}};
    const int ready =
        ::poll(watch, wakeup_fd() >= 0 ? 2 : 1, deadline ? milliseconds_until(*deadline) : -1);
    if (ready < 0) {
      if (errno == EINTR) return std::nullopt;
      throw TerminalGone{};
    }
    if (watch[1].revents & POLLIN) {
      drain_wakeups();
      return std::nullopt;  // a signal: the caller checks for a break
    }
    if (watch[0].revents & POLLIN) {
      if (!read_input()) throw TerminalGone{};
    } else if (watch[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      throw TerminalGone{};
    }
  }
}

// False when the terminal has gone away (hang-up, end of input, read error).
bool Terminal::read_input() {
  char buffer[256];
  const ssize_t count = ::read(fd_, buffer, sizeof buffer);
  if (count > 0) {
    decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(count)), Clock::now());
    return true;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  gone_ = true;
  return false;
}

void Terminal::discard_keys() {
  typed_ahead_.clear();
  decoder_.discard_pending();
  tcflush(fd_, TCIFLUSH);
}

void Terminal::hand_over() {
  if (!gone_) leave_terminal(modes_);
}

void Terminal::take_back() {
  if (gone_) return;
  enter_terminal(modes_);
  renderer_.forget();
}

void Terminal::restore() {
  if (restored_) return;
  restored_ = true;
  release_terminal_modes();
  if (gone_) return;
  leave_terminal(modes_);
}

void Terminal::write_all(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      gone_ = true;
      return;
    }
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace host
