// What the program asked the terminal and has not had answered yet: the key decoder takes
// bytes that can be one of these answers for that answer however slowly they come, and the
// end of the program knows whether it must wait. A terminal answers in order, so the
// cursor's answer, asked last, says that every answer asked before it is in or never comes.
// Asked: mode states (DECRQM), the cursor's colour (OSC 12 ; ?), the cursor's position.
// The first answer to each query is its answer; every answer goes through take_*, so one
// that comes when its query is not awaited is dropped here, for every caller.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

namespace host {

// Which kinds of answer are awaited: the bytes that can still become one wait for the rest.
struct AwaitedKinds {
  bool cursor = false;  // the cursor's position
  bool mode = false;    // a mode's state (any of those asked)
  bool colour = false;  // the cursor's colour
  bool any() const { return cursor || mode || colour; }
};

class AwaitedReplies {
 public:
  using Clock = std::chrono::steady_clock;
  // Until when a terminal's answer is awaited; after that the terminal counts as one that
  // does not answer, and bytes are decided as they stand.
  static constexpr std::chrono::milliseconds kReplyLimit{1000};

  // A mode query (DECRQM), the cursor colour query and the cursor query, awaited until
  // `until`.
  void ask_mode(int mode, Clock::time_point until) {
    if (mode_count_ < modes_.size()) modes_[mode_count_++] = mode;
    extend(until);
  }
  void ask_cursor_colour(Clock::time_point until) {
    cursor_colour_ = true;
    extend(until);
  }
  void ask_cursor(Clock::time_point until) {
    cursor_ = true;
    extend(until);
  }

  // An answer that came at `now`. While its query is awaited it is that query's answer, and
  // the query is awaited no more: true. Otherwise (never asked, answered already, its wait
  // over) it is no answer at all and changes nothing: false, and the caller drops it.
  bool take_mode(int mode, Clock::time_point now) {
    if (!this->mode(now)) return false;
    const auto end = modes_.begin() + static_cast<std::ptrdiff_t>(mode_count_);
    const auto last = std::remove(modes_.begin(), end, mode);
    if (last == end) return false;
    mode_count_ = static_cast<std::size_t>(last - modes_.begin());
    return true;
  }
  bool take_cursor_colour(Clock::time_point now) {
    if (!cursor_colour(now)) return false;
    cursor_colour_ = false;
    return true;
  }
  // The cursor's answer comes after every other that was asked before it.
  bool take_cursor(Clock::time_point now) {
    if (!cursor(now)) return false;
    cursor_ = false;
    cursor_colour_ = false;
    mode_count_ = 0;
    return true;
  }

  bool cursor_asked() const { return cursor_; }
  bool cursor(Clock::time_point now) const { return cursor_ && now < until_; }
  bool mode(Clock::time_point now) const { return mode_count_ > 0 && now < until_; }
  bool cursor_colour_asked() const { return cursor_colour_; }
  bool cursor_colour(Clock::time_point now) const { return cursor_colour_ && now < until_; }
  bool any(Clock::time_point now) const { return at(now).any(); }
  // Awaited at `now`.
  AwaitedKinds at(Clock::time_point now) const {
    return {cursor(now), mode(now), cursor_colour(now)};
  }
  // Asked and not yet answered, however long ago.
  AwaitedKinds asked() const { return {cursor_, mode_count_ > 0, cursor_colour_}; }
  // When the answers still awaited are given up; nullopt when none is awaited.
  std::optional<Clock::time_point> until() const {
    if (!cursor_ && !cursor_colour_ && mode_count_ == 0) return std::nullopt;
    return until_;
  }

 private:
  void extend(Clock::time_point until) { until_ = std::max(until_, until); }

  std::array<int, 4> modes_{};
  std::size_t mode_count_ = 0;
  bool cursor_ = false;
  bool cursor_colour_ = false;
  Clock::time_point until_{};
};

}  // namespace host
