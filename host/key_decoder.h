// Terminal bytes to PC keystrokes (character code, scan code).
// Pure: the caller feeds bytes and tells the time; nothing here reads a descriptor or a clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct KeyStroke {
  std::uint8_t character = 0;  // 0 for an extended key
  std::uint8_t scan = 0;       // PC scan code; 0 where only the character matters
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// The answer to the start-up cursor query (ESC [ row ; column R).
struct CursorReport {
  int row = 0;
  int column = 0;
  friend bool operator==(const CursorReport&, const CursorReport&) = default;
};

struct DecodedEvent {
  enum class Kind { key, cursor_report } kind = Kind::key;
  KeyStroke key;
  CursorReport report;
};

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a lone ESC (or an unfinished sequence) waits for the bytes that would follow it.
  static constexpr std::chrono::milliseconds kEscTimeout{100};

  // Appends bytes read from the terminal at time `now`.
  void feed(std::string_view bytes, Clock::time_point now);

  // The next complete event, if one can be decided at `now`. A prefix of a sequence is held
  // back until it completes or until kEscTimeout after its last byte has passed.
  std::optional<DecodedEvent> next(Clock::time_point now);

  // When the held-back prefix times out; nullopt when nothing is held back.
  std::optional<Clock::time_point> deadline() const;

  // A cursor query has been sent and not answered: its reply, whenever it comes, is
  // returned once as a cursor_report and never as keys. Cleared when the reply arrives.
  void expect_cursor_report() { cursor_report_expected_ = true; }
  bool cursor_report_expected() const { return cursor_report_expected_; }

  // Drops every byte not yet decoded (a Ctrl-Break throws away typed-ahead keys).
  void discard_pending() {
    pending_.clear();
    sealed_ = 0;
    skipping_ = false;
  }

 private:
  // The pending bytes from `pos` that one decoding step may read: never across a pause.
  std::string_view window(std::size_t pos) const;
  void consume(std::size_t count);
  void skip_overlong_tail();

  std::string pending_;
  Clock::time_point last_byte_time_{};
  // The first sealed_ pending bytes came before a pause: nothing more can join them.
  std::size_t sealed_ = 0;
  // The rest of a sequence cut off at the length bound is being thrown away.
  bool skipping_ = false;
  bool cursor_report_expected_ = false;
};

}  // namespace host
