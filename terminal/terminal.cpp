#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string_view>

#include "settings/settings.h"
#include "terminal/keys.h"
#include "terminal/terminfo.h"

namespace host {

// Sequences for the run as a whole (frames use those of terminal_output):
//   CSI ? 25 l / h     cursor hidden / shown
//   CSI ? 7 l / h      automatic wrap off / on
//   CSI ? 1036 h / l   Alt sends ESC on / off
//   CSI ? Pn $ p       mode query (DECRQM), answered CSI ? Pn ; Ps $ y
//   CSI r              scroll region reset (moves the cursor home)
//   CSI 0 m            attributes reset
//   ESC ( B            the usual character set again, where glyphs used DEC special graphics
//   OSC 12 ; ?         cursor colour query, answered OSC 12 ; colour (terminal_output)
//   OSC 12 / OSC 112   the cursor's colour for the run / the terminal's own (terminal_output)
//   CSI 6 n            cursor position query, answered CSI row ; column R
//   BEL                the bell
namespace {

using Clock = KeyDecoder::Clock;

// The grid's place is decided after this wait; the answers are still awaited up to
// AwaitedReplies::kReplyLimit, and taken for answers whenever they come within it.
constexpr auto kCursorQueryTimeout = std::chrono::milliseconds(500);
// Frames wait in memory until the program waits; past this many bytes they go out at once,
// so that a long run of frames without a wait holds no more.
constexpr std::size_t kMostPendingBytes = 64 * 1024;
// The modes and the cursor's colour are asked for before they change, in the same write and
// round trip as the cursor: a terminal answers in order, so the cursor report comes last.
constexpr std::string_view kModeQueries = "\x1b[?7$p\x1b[?1036$p";
constexpr std::string_view kCursorQuery = "\x1b[6n";
constexpr std::string_view kEnterSequence = "\x1b[?25;7l\x1b[?1036h";
constexpr int kWrapMode = 7;
constexpr int kAltEscapeMode = 1036;
// Reads take at most this much; a line that has run past kLongLine bytes without an end is
// read in pieces of this size, where one byte a read would cost a paste most of its time.
constexpr std::size_t kReadPiece = 4096;
constexpr std::size_t kLongLine = 1024;
// The shortest cursor answer: ESC [ 1 ; 1 R.
constexpr int kLeastCursorAnswer = 6;

// DECRPM states: 1 set, 2 reset, 3 permanently set, 4 permanently reset.
bool reported_on(int state, bool usual) {
  if (state == 1 || state == 3) return true;
  if (state == 2 || state == 4) return false;
  return usual;
}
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
  // NOFLSH: the kernel leaves the queues alone at a Ctrl-C (the break discards the keys
  // itself), so bytes counted as waiting are still there to read and no read blocks, and
  // no sequence half sent to the terminal is cut.
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG | NOFLSH;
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

// Every cell written blank in one attribute: a cleared screen, which one erase draws.
bool cleared(const ScreenGrid& grid) {
  const Cell& first = grid.rows[0][0];
  for (const auto& row : grid.rows) {
    for (int column = 0; column < grid.width; ++column) {
      const Cell& cell = row[static_cast<std::size_t>(column)];
      if (!cell.written || cell.ch != ' ' || cell.attr != first.attr) return false;
    }
  }
  return true;
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

std::string leave_sequence(const ReportedModes& reported) {
  const bool wrap = reported_on(reported.wrap, true);
  const bool alt_escape = reported_on(reported.alt_escape, false);
  std::string out = "\x1b[?1036";
  out += alt_escape ? 'h' : 'l';
  out += wrap ? "\x1b[?25;7h" : "\x1b[?7l\x1b[?25h";
  out += "\x1b[r\x1b[0m";
  return out;
}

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
  if (startup_settings().dumb_terminal) return nullptr;
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  std::unique_ptr<Terminal> terminal(new Terminal(fd));
  if (!terminal->start(failure)) return nullptr;
  failure = StartFailure::none;
  return terminal;
}

Terminal::Terminal(int fd)
    : fd_(fd),
      renderer_(startup_settings().colour_mode, terminal_charset(),
                terminal_facts().back_colour_erase),
      decoder_(locale_charset()) {}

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
  text_colour_ = startup_settings().text_colour;
  const std::string enter =
      std::string(kEnterSequence) + cursor_colour_sequence(startup_settings().colour_mode);
  if (!modes_.enter.append(enter)) throw std::length_error("terminal enter sequence");
  set_leave_sequence(ReportedModes{});
  install_signal_handlers();
  look_after_terminal(&modes_);
  tcsetattr(fd_, TCSANOW, &modes_.raw);
  // Keys already waiting are typeahead or a paste: the answers would come behind them, so
  // nothing is asked and the grid starts where it does for a terminal that does not answer.
  int waiting = 0;
  const bool keys_waiting = ::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0;
  const std::string colour_query = cursor_colour_query(startup_settings().colour_mode);
  std::string first_write;
  if (!keys_waiting) {
    first_write += kModeQueries;
    first_write += colour_query;
    first_write += kCursorQuery;
  }
  first_write += modes_.enter.view();
  write_all(first_write);

  // No answer: the cursor is taken to stand on the last row, column 1.
  std::optional<CursorReport> cursor;
  if (!keys_waiting) {
    const Clock::time_point until = Clock::now() + AwaitedReplies::kReplyLimit;
    decoder_.awaited().ask_mode(kWrapMode, until);
    decoder_.awaited().ask_mode(kAltEscapeMode, until);
    if (!colour_query.empty()) decoder_.awaited().ask_cursor_colour(until);
    decoder_.awaited().ask_cursor(until);
    asked_ = true;
    cursor = await_cursor_report();
  }
  const int row = cursor ? std::clamp(cursor->row, 1, size.rows) : size.rows;
  const int column = cursor ? cursor->column : 1;
  const int width = size.columns >= 80 ? 80 : 40;
  const int top = grid_top_for_cursor(row);
  renderer_.set_layout(top, size);
  geometry_ = Geometry{width, row - top + 1, std::clamp(column, 1, width)};
  return true;
}

// Written into the buffer the handlers do not use, then switched to in one store.
void Terminal::set_leave_sequence(const ReportedModes& reported) {
  const int next = 1 - modes_.leave_index;
  modes_.leave[next].clear();
  std::string leave = leave_sequence(reported);
  if (terminal_charset().uses_line_drawing()) leave += "\x1b(B";
  leave +=
      cursor_colour_reset(startup_settings().colour_mode, reported_cursor_colour_, text_colour_);
  if (!modes_.leave[next].append(leave)) {
    throw std::length_error("terminal leave sequence");
  }
  modes_.leave_index = next;
}

// An answer that came in: a mode's state and the cursor's colour are kept, to be given back
// at the end.
void Terminal::note_answer(const DecodedEvent& event) {
  answered_ = true;
  if (event.kind == DecodedEvent::Kind::cursor_colour) {
    reported_cursor_colour_ = event.colour;
  } else if (event.kind == DecodedEvent::Kind::mode_report) {
    if (event.mode.mode == kWrapMode) reported_.wrap = event.mode.state;
    if (event.mode.mode == kAltEscapeMode) reported_.alt_escape = event.mode.state;
  } else {
    return;
  }
  set_leave_sequence(reported_);
}

// What the decoder holds, taken: keys kept in order as typed ahead, answers noted. Stops at
// the cursor's answer and gives it; nullopt when the decoder holds nothing more.
std::optional<CursorReport> Terminal::take_decoded() {
  while (std::optional<DecodedEvent> event = decoder_.next(Clock::now())) {
    if (event->kind == DecodedEvent::Kind::key) {
      typed_ahead_.push_back(std::move(*event));
      continue;
    }
    note_answer(*event);
    if (event->kind == DecodedEvent::Kind::cursor_report) return event->report;
  }
  return std::nullopt;
}

// Keys that come before the answer are kept in order; nullopt when no answer came within
// the timeout (a later one is still taken for the answer, and dropped). Mode answers, which
// a terminal sends before the cursor's, are noted.
std::optional<CursorReport> Terminal::await_cursor_report() {
  const Clock::time_point give_up = Clock::now() + kCursorQueryTimeout;
  for (;;) {
    if (const std::optional<CursorReport> report = take_decoded()) return report;
    if (known_available_ == 0) {
      const int timeout = milliseconds_until(give_up);
      if (timeout == 0) return std::nullopt;
      pollfd watch{fd_, POLLIN, 0};
      if (::poll(&watch, 1, timeout) <= 0) continue;
    }
    if (!read_input()) return std::nullopt;
  }
}

// Kept until the program waits, then drawn and written at once: a screen that many
// operations in a row draw costs one rendering and one write. A frame that replaces the
// one kept makes it go undrawn, unless either scrolls (the rows scrolled away, and those
// scrolled in, are the ones the program drew, in their colours) or the one kept is a
// cleared screen (one erase, rather than painting the cleared cells one by one later).
void Terminal::present(const Frame& frame) {
  if (gone_) return;
  if (pending_ && (frame.scrolls > 0 || pending_->scrolls > 0 || cleared(pending_->grid))) {
    render_pending();
  }
  pending_.emplace(PendingFrame{frame.grid, frame.cursor_row, frame.cursor_column,
                                frame.cursor_visible, frame.scrolls, frame.retrace_sync});
  last_frame_.emplace(frame);
  last_frame_->scrolls = 0;
}

void Terminal::render_pending() {
  if (!pending_) return;
  if (take_redraw_request()) apply_size_change();
  const Frame frame = pending_->frame();
  renderer_.render(frame, output_);
  update_park(frame);
  pending_.reset();
  if (output_.size() >= kMostPendingBytes) write_output();
}

void Terminal::flush() {
  render_pending();
  write_output();
}

void Terminal::write_output() {
  if (output_.empty()) return;
  if (!gone_) write_all(output_);
  output_.clear();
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

// The park moves with the rendering, a little ahead of the write: a fatal signal between
// the two leaves the cursor where the next frame would have put it.
void Terminal::update_park(const Frame& frame) {
  // Written after the leave sequence, whose scroll-region reset sent the cursor home.
  set_park(renderer_.park_sequence(frame), renderer_.end_sequence(frame));
}

void Terminal::set_park(const std::string& park, const std::string& finish) {
  const int next = 1 - modes_.park_index;
  modes_.park[next].clear();
  modes_.finish[next].clear();
  // Cannot fail: a position, a line end and an erase fit.
  if (!modes_.park[next].append(park) || !modes_.finish[next].append(finish)) return;
  modes_.park_index = next;
}

void Terminal::bell() {
  render_pending();
  if (!gone_) output_ += '\a';
  write_output();
  sleep_for_nanoseconds(kBeepWaitNanoseconds);
}

std::optional<KeyStroke> Terminal::wait_key() {
  for (;;) {
    if (!typed_ahead_.empty()) {
      const KeyStroke key = typed_ahead_.front().key;
      typed_ahead_.pop_front();
      return used(key);
    }
    if (const std::optional<std::uint8_t> c = decoder_.take_printable()) return KeyStroke{*c, 0};
    if (std::optional<DecodedEvent> event = decoder_.next(clock_)) {
      if (event->kind == DecodedEvent::Kind::key) return used(event->key);
      note_answer(*event);
      continue;
    }
    if (take_redraw_request()) redraw_last_frame();
    flush();
    if (known_available_ > 0) {
      if (!read_input()) throw TerminalGone{};
      continue;
    }
    const std::optional<Clock::time_point> deadline = decoder_.deadline();
    pollfd watch[2] = {{fd_, POLLIN, 0}, {wakeup_fd(), POLLIN, 0}};
    const int ready =
        ::poll(watch, wakeup_fd() >= 0 ? 2 : 1, deadline ? milliseconds_until(*deadline) : -1);
    if (ready < 0) {
      if (errno == EINTR) return std::nullopt;
      throw TerminalGone{};
    }
    if (ready == 0) clock_ = Clock::now();  // a held-back prefix is decided now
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

// Keys the terminal holds count too: a paste is echoed once the terminal has no more of it.
bool Terminal::key_waiting() {
  if (!typed_ahead_.empty() || known_available_ > 0) return true;
  while (std::optional<DecodedEvent> event = decoder_.next(clock_)) {
    if (event->kind == DecodedEvent::Kind::key) {
      typed_ahead_.push_back(std::move(*event));
      return true;
    }
    note_answer(*event);
  }
  return false;
}

// An Enter handed to the program ends one of the lines it said it would read.
KeyStroke Terminal::used(const KeyStroke& key) {
  if (key.character == key::kEnter && lines_ahead_ > 0) --lines_ahead_;
  return key;
}

// Line ends read and not yet handed to the program: CR, and the keypad's ESC O M.
int Terminal::line_ends_read() const {
  int ends = 0;
  for (const DecodedEvent& event : typed_ahead_) ends += event.key.character == key::kEnter;
  const std::string_view undecoded = decoder_.undecoded();
  ends += static_cast<int>(std::count(undecoded.begin(), undecoded.end(), '\r'));
  for (std::size_t at = undecoded.find("\x1bOM"); at != undecoded.npos;
       at = undecoded.find("\x1bOM", at + 1)) {
    ++ends;
  }
  return ends;
}

// The program reads no further than its own bytes: a read holds at most as many bytes as
// the lines it will still read have ends, so that, whatever the bytes are, what comes after
// its last answer stays in the terminal, whole, for whoever reads next. While the cursor's
// answer is awaited, every byte up to its end must be read to reach it, and it has at least
// kLeastCursorAnswer bytes beyond those already held. One byte where neither says more.
std::size_t Terminal::read_budget() const {
  const int ends = lines_ahead_ - line_ends_read();
  if (ends >= 2 && line_run_ >= kLongLine) return kReadPiece;
  int budget = std::clamp<int>(ends, 1, kReadPiece);
  if (decoder_.awaited().cursor(Clock::now())) {
    const int held = static_cast<int>(decoder_.undecoded().size());
    budget = std::max(budget, kLeastCursorAnswer - held);
  }
  return static_cast<std::size_t>(budget);
}

// The count of bytes waiting saves a poll for each read of a paste. False when the terminal
// has gone away (hang-up, end of input, read error).
bool Terminal::read_input() {
  char bytes[kReadPiece];
  const ssize_t count = ::read(fd_, bytes, read_budget());
  if (count > 0) {
    const std::string_view got(bytes, static_cast<std::size_t>(count));
    clock_ = Clock::now();
    decoder_.feed(got, clock_);
    const std::size_t last_end = got.rfind('\r');
    line_run_ = last_end == got.npos ? line_run_ + got.size() : got.size() - last_end - 1;
    known_available_ = std::max(0, known_available_ - static_cast<int>(count));
    if (known_available_ == 0 && ::ioctl(fd_, FIONREAD, &known_available_) != 0) {
      known_available_ = 0;
    }
    return true;
  }
  known_available_ = 0;
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  gone_ = true;
  return false;
}

void Terminal::discard_keys() {
  typed_ahead_.clear();
  decoder_.discard_pending();
  tcflush(fd_, TCIFLUSH);
  known_available_ = 0;
}

void Terminal::hand_over() {
  flush();
  if (gone_) return;
  await_outstanding_answers();
  give_back_unused_keys();
  // Signals wait while the terminal changes hands: a stop between the two steps would give
  // the child raw mode back when continued.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  leave_terminal(modes_, false);
  modes_.lent = 1;
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

std::optional<GridPosition> Terminal::take_back() {
  modes_.lent = 0;
  known_available_ = 0;  // the child may have read what was waiting
  if (gone_) return std::nullopt;
  enter_terminal(modes_);
  renderer_.forget();
  set_park("", "");  // until the next frame the cursor stays where the child left it
  // Not asked of a terminal that never answered, nor past keys typed meanwhile (they would
  // have to be read, and given back, to reach the answer).
  int waiting = 0;
  if (::ioctl(fd_, FIONREAD, &waiting) != 0 || waiting > 0) return std::nullopt;
  if (asked_ && !answered_) return std::nullopt;
  write_all(std::string(kCursorQuery));
  decoder_.awaited().ask_cursor(Clock::now() + AwaitedReplies::kReplyLimit);
  asked_ = true;
  const std::optional<CursorReport> cursor = await_cursor_report();
  if (!cursor) return std::nullopt;
  // The child may have written below the grid: the grid then moves down to hold the
  // cursor, as at start. Nothing the program wrote before counts as shown any more.
  const TerminalSize size = read_size(fd_);
  int row = std::clamp(cursor->row, 1, std::max(1, size.rows));
  int column = cursor->column;
  int top = renderer_.top();
  if (row < top || row > top + kGridRows - 1) top = grid_top_for_cursor(row);
  // A line left unfinished on the grid's last row, which the window's scrolling passes
  // by: the terminal goes to a fresh line first, scrolling as a whole at its bottom.
  if (column != 1 && row == top + kGridRows - 1) {
    write_all("\r\n");
    column = 1;
    if (row < size.rows) top = grid_top_for_cursor(++row);
  }
  if (size.rows > 0) renderer_.set_layout(top, size);
  return GridPosition{row - top + 1, std::clamp(column, 1, geometry_.width)};
}

// The last frame and the way out go in one write, so the terminal (and whoever reads it)
// wakes once at the end; the frame goes first where late answers may keep the program.
void Terminal::restore() {
  if (restored_) return;
  render_pending();
  restored_ = true;
  look_after_terminal(nullptr);
  if (gone_) return;
  if (decoder_.awaited().until()) write_output();
  await_outstanding_answers();
  give_back_unused_keys();
  if (modes_.fd < 0) return write_output();
  output_ += leave_bytes(modes_, true).view();
  write_output();
  tcsetattr(modes_.fd, TCSANOW, &modes_.found);
}

// Keys that had to be read to reach the cursor's answer and were never used go back into
// the terminal's input as they were typed, still in raw mode so nothing echoes them, for
// whoever reads next. What the terminal still holds is read first, so the order stays.
// A kernel that refuses TIOCSTI (dev.tty.legacy_tiocsti=0) loses them.
void Terminal::give_back_unused_keys() {
  std::string unused;
  for (const DecodedEvent& event : typed_ahead_) unused += event.typed;
  unused += decoder_.undecoded();
  typed_ahead_.clear();
  decoder_.discard_pending();
  if (unused.empty()) return;
  int waiting = 0;
  if (::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0) {
    std::string later(static_cast<std::size_t>(waiting), '\0');
    const ssize_t count = ::read(fd_, later.data(), later.size());
    if (count > 0) unused.append(later, 0, static_cast<std::size_t>(count));
  }
  known_available_ = 0;
  for (char byte : unused) {
    if (::ioctl(fd_, TIOCSTI, &byte) != 0) return;
  }
}

// Answers still awaited are waited for, up to their limit, and dropped, so that none reaches
// whoever reads the terminal next; keys that come first are kept, in order. Read a byte at a
// time: what follows the answers is not the program's.
void Terminal::await_outstanding_answers() {
  for (;;) {
    while (take_decoded()) {
    }
    if (!decoder_.awaited().any(Clock::now())) return;
    if (known_available_ == 0) {
      pollfd watch{fd_, POLLIN, 0};
      if (::poll(&watch, 1, milliseconds_until(*decoder_.awaited().until())) <= 0) continue;
    }
    lines_ahead_ = 0;
    if (!read_input()) return;
  }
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
