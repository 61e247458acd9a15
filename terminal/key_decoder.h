// Terminal bytes to PC keystrokes (character code, scan code).
// Pure: the caller feeds bytes and tells the time; nothing here reads a descriptor or a clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/awaited_replies.h"
#include "terminal/terminal_answers.h"
#include "text/charset.h"

namespace host {

struct KeyStroke {
  std::uint8_t character = 0;  // 0 for an extended key
  std::uint8_t scan = 0;       // PC scan code; 0 where only the character matters
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// What the decoder makes of the bytes: a key, or an answer the program awaits.
struct DecodedEvent {
  enum class Kind { key, cursor_report, mode_report, cursor_colour } kind = Kind::key;
  KeyStroke key;
  CursorReport report;
  ModeReport mode;
  std::string typed;   // a key: the bytes it came as
  std::string colour;  // cursor_colour: the colour as the terminal named it (OSC 12 answer)

  static DecodedEvent keystroke(KeyStroke key, std::string typed = {}) {
    DecodedEvent event;
    event.key = key;
    event.typed = std::move(typed);
    return event;
  }
  static DecodedEvent cursor_answer(CursorReport report) {
    DecodedEvent event;
    event.kind = Kind::cursor_report;
    event.report = report;
    return event;
  }
  static DecodedEvent mode_answer(ModeReport mode) {
    DecodedEvent event;
    event.kind = Kind::mode_report;
    event.mode = mode;
    return event;
  }
  static DecodedEvent colour_answer(std::string colour) {
    DecodedEvent event;
    event.kind = Kind::cursor_colour;
    event.colour = std::move(colour);
    return event;
  }
};

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a lone ESC (or an unfinished sequence) waits for the bytes that would follow it.
  static constexpr std::chrono::milliseconds kEscTimeout{100};
  // The longest cursor colour taken from a terminal's answer; a longer one is dropped.
  static constexpr std::size_t kLongestColour = kLongestCursorColour;

  // Text keys are read in `charset`, the terminal's set.
  explicit KeyDecoder(const Charset& charset = utf8_charset()) : charset_(&charset) {}

  // Appends bytes read from the terminal at time `now`.
  void feed(std::string_view bytes, Clock::time_point now);

  // The next complete event, if one can be decided at `now`. A prefix of a sequence is held
  // back until it completes or until kEscTimeout after its last byte has passed.
  std::optional<DecodedEvent> next(Clock::time_point now);

  // The next byte, taken, when it is printable ASCII, which is that key whatever follows it:
  // most of a paste, decoded without an event.
  std::optional<std::uint8_t> take_printable();
  // As many as `limit` of the printable ASCII bytes next in line, taken: a paste's text
  // in one call.
  std::string take_printable_run(std::size_t limit);

  // When the held-back prefix times out; nullopt when nothing is held back, or when a prefix
  // of an awaited answer waits without a bound.
  std::optional<Clock::time_point> deadline() const;

  // The answers the program awaits. While one is awaited, bytes that can still become it
  // wait for the rest however long the pause; each answer is returned once (a cursor_report,
  // a mode_report, a cursor_colour), and one that comes when it is not awaited is dropped.
  // Never keys.
  AwaitedReplies& awaited() { return awaited_; }
  const AwaitedReplies& awaited() const { return awaited_; }
  // A cursor query awaited without a time limit.
  void expect_cursor_report() { awaited_.ask_cursor(Clock::time_point::max()); }
  bool cursor_report_expected() const { return awaited_.cursor_asked(); }

  // The bytes read but not yet decoded into an event (none inside a reply being dropped).
  std::string_view undecoded() const {
    return in_string_ || skipping_ ? std::string_view() : pending_.view();
  }
  // Drops every byte not yet decoded (a Ctrl-Break throws away typed-ahead keys).
  void discard_pending() {
    pending_.clear();
    sealed_ = 0;
    skipping_ = false;
    in_string_ = false;
  }

 private:
  // The pending bytes from `pos` that one decoding step may read: never across a pause.
  std::string_view window(std::size_t pos) const;
  void consume(std::size_t count);
  void skip_overlong_tail();
  bool skip_reply_string(bool at_end);
  // Where the last, unfinished step starts; npos when every pending step is complete.
  std::size_t unfinished_tail() const;
  // A key, or an answer taken as awaited at `now`; false for an answer to drop.
  bool counts(const DecodedEvent& event, Clock::time_point now);
  // The bytes from `pos` on are the start of an answer awaited at `now`.
  bool awaited_answer_at(std::size_t pos, Clock::time_point now) const;

  const Charset* charset_;
  // Bytes taken from the front by moving a mark, so that a long paste costs no copying.
  class ByteQueue {
   public:
    std::string_view view() const { return std::string_view(bytes_).substr(head_); }
    std::size_t size() const { return bytes_.size() - head_; }
    bool empty() const { return size() == 0; }
    char front() const { return bytes_[head_]; }
    char operator[](std::size_t i) const { return bytes_[head_ + i]; }
    void append(std::string_view more) {
      if (head_ > 0 && head_ >= bytes_.size() / 2) {
        bytes_.erase(0, head_);
        head_ = 0;
      }
      bytes_.append(more);
    }
    void pop_front(std::size_t count) {
      head_ += std::min(count, size());
      if (head_ == bytes_.size()) clear();
    }
    void clear() {
      bytes_.clear();
      head_ = 0;
    }

   private:
    std::string bytes_;
    std::size_t head_ = 0;
  };
  ByteQueue pending_;
  Clock::time_point last_byte_time_{};
  // The first sealed_ pending bytes came before a pause: nothing more can join them.
  std::size_t sealed_ = 0;
  // The rest of a sequence cut off at the length bound is being thrown away.
  bool skipping_ = false;
  // Inside a reply string (DCS, OSC, APC, PM, SOS): dropped up to its ST or BEL, or up to
  // a pause.
  bool in_string_ = false;
  AwaitedReplies awaited_;
};

}  // namespace host
