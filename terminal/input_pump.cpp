#include "terminal/input_pump.h"

#include <algorithm>
#include <string_view>

#include "terminal/keys.h"

namespace host {

namespace {

// Reads take at most this much; a line that has run past kLongLine bytes without an end is
// read in pieces of this size, where one byte a read would cost a paste most of its time.
constexpr std::size_t kReadPiece = 4096;
constexpr std::size_t kLongLine = 1024;
// The shortest cursor answer: ESC [ 1 ; 1 R.
constexpr int kLeastCursorAnswer = 6;

// The fewest bytes that must still come before the cursor's answer has ended, from the
// unfinished sequence the decoder holds. A terminal answers in order and the cursor was
// asked last: a mode's answer begun (CSI ? ... $ y, which no key sends) is followed by at
// least the rest of it and then the whole cursor answer; anything else may be the cursor
// answer's own start.
std::size_t least_bytes_to_cursor_answer(std::string_view held) {
  constexpr std::string_view kModeAnswer = "\x1b[?";
  if (held.substr(0, kModeAnswer.size()) == kModeAnswer) {
    const std::string_view rest = held.substr(kModeAnswer.size());
    if (rest.find_first_not_of("0123456789;$") == rest.npos) {
      const std::size_t to_end = rest.find('$') == rest.npos ? 2 : 1;  // "$y" or "y"
      return to_end + kLeastCursorAnswer;
    }
  }
  return static_cast<std::size_t>(
      std::max<int>(1, kLeastCursorAnswer - static_cast<int>(held.size())));
}

}  // namespace

InputPump::InputPump(Tty& tty, const Charset& charset, Now now, AnswerSink on_answer)
    : tty_(tty), decoder_(charset), now_(std::move(now)), on_answer_(std::move(on_answer)) {}

int InputPump::milliseconds_until(Clock::time_point deadline) const {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now_());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

std::optional<KeyStroke> InputPump::take_key() {
  for (;;) {
    if (!typed_ahead_.empty()) {
      const KeyStroke key = typed_ahead_.front().key;
      typed_ahead_.pop_front();
      return used(key);
    }
    if (const std::optional<std::uint8_t> c = decoder_.take_printable()) return KeyStroke{*c, 0};
    std::optional<DecodedEvent> event = decoder_.next(clock_);
    if (!event) return std::nullopt;
    if (event->kind == DecodedEvent::Kind::key) return used(event->key);
    note_answer(*event);
  }
}

bool InputPump::read_or_wait() {
  if (known_available_ > 0) {
    read_input();
    return true;
  }
  const std::optional<Clock::time_point> deadline = decoder_.deadline();
  std::optional<std::chrono::milliseconds> timeout;
  if (deadline) timeout = std::chrono::milliseconds(milliseconds_until(*deadline));
  switch (tty_.wait(timeout, true)) {
    case Tty::Waited::signal:
      return false;  // the caller checks for a break
    case Tty::Waited::timeout:
      clock_ = now_();  // a held-back prefix is decided now
      return true;
    case Tty::Waited::input:
      read_input();
      return true;
  }
  return true;
}

// Keys the terminal holds count too: a paste is echoed once the terminal has no more of it.
bool InputPump::key_waiting() {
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

std::string InputPump::take_text(std::size_t limit) {
  return typed_ahead_.empty() ? decoder_.take_printable_run(limit) : std::string();
}

void InputPump::discard_keys() {
  typed_ahead_.clear();
  decoder_.discard_pending();
  tty_.discard_input();
  known_available_ = 0;
}

void InputPump::note_answer(const DecodedEvent& event) {
  answered_ = true;
  on_answer_(event);
}

// What the decoder holds, taken: keys kept in order as typed ahead, answers noted. Stops at
// the cursor's answer and gives it; nullopt when the decoder holds nothing more.
std::optional<CursorReport> InputPump::take_decoded() {
  while (std::optional<DecodedEvent> event = decoder_.next(now_())) {
    if (event->kind == DecodedEvent::Kind::key) {
      typed_ahead_.push_back(std::move(*event));
      continue;
    }
    note_answer(*event);
    if (event->kind == DecodedEvent::Kind::cursor_report) return event->report;
  }
  return std::nullopt;
}

std::optional<CursorReport> InputPump::await_cursor_report(Clock::time_point give_up) {
  for (;;) {
    if (const std::optional<CursorReport> report = take_decoded()) return report;
    if (known_available_ == 0) {
      const int timeout = milliseconds_until(give_up);
      if (timeout == 0) return std::nullopt;
      if (tty_.wait(std::chrono::milliseconds(timeout), false) != Tty::Waited::input) continue;
    }
    read_input();
  }
}

void InputPump::await_outstanding_answers() {
  for (;;) {
    while (take_decoded()) {
    }
    if (!decoder_.awaited().any(now_())) return;
    if (known_available_ == 0) {
      const auto timeout =
          std::chrono::milliseconds(milliseconds_until(*decoder_.awaited().until()));
      if (tty_.wait(timeout, false) != Tty::Waited::input) continue;
    }
    lines_ahead_ = 0;
    read_input();
  }
}

// Still in raw mode, so nothing echoes them, for whoever reads next. What the terminal
// still holds is read first, so the order stays. A kernel that refuses TIOCSTI loses them.
void InputPump::give_back_unused_keys() {
  std::string unused;
  for (const DecodedEvent& event : typed_ahead_) unused += event.typed;
  unused += decoder_.undecoded();
  typed_ahead_.clear();
  decoder_.discard_pending();
  if (unused.empty()) return;
  if (const int waiting = tty_.waiting(); waiting > 0) {
    std::string later(static_cast<std::size_t>(waiting), '\0');
    try {
      unused.append(later, 0, tty_.read(later.data(), later.size()));
    } catch (const TerminalError&) {  // gone: what was read before still goes back
    }
  }
  known_available_ = 0;
  tty_.give_back(unused);
}

// An Enter handed to the program ends one of the lines it said it would read.
KeyStroke InputPump::used(const KeyStroke& key) {
  if (key.character == key::kEnter && lines_ahead_ > 0) --lines_ahead_;
  return key;
}

// Line ends read and not yet handed to the program: CR, and the keypad's ESC O M.
int InputPump::line_ends_read() const {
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
// answer is awaited, every byte up to its end must be read to reach it, at least as many as
// least_bytes_to_cursor_answer says. One byte where neither says more.
std::size_t InputPump::read_budget() const {
  const int ends = lines_ahead_ - line_ends_read();
  if (ends >= 2 && line_run_ >= kLongLine) return kReadPiece;
  int budget = std::clamp<int>(ends, 1, kReadPiece);
  if (decoder_.awaited().cursor(now_())) {
    budget = std::max(budget, static_cast<int>(least_bytes_to_cursor_answer(decoder_.undecoded())));
  }
  return static_cast<std::size_t>(budget);
}

// The count of bytes waiting saves a wait for each read of a paste.
void InputPump::read_input() {
  char bytes[kReadPiece];
  const std::size_t count = tty_.read(bytes, read_budget());
  if (count == 0) {  // a signal cut the read short
    known_available_ = 0;
    return;
  }
  const std::string_view got(bytes, count);
  clock_ = now_();
  decoder_.feed(got, clock_);
  const std::size_t last_end = got.rfind('\r');
  line_run_ = last_end == got.npos ? line_run_ + got.size() : got.size() - last_end - 1;
  known_available_ = std::max(0, known_available_ - static_cast<int>(count));
  if (known_available_ == 0) known_available_ = tty_.waiting();
}

}  // namespace host
