// What a board's callers would see wrongly in a display file, each with its line number:
// lines wider than their 80 columns and lines of exactly 80 (a terminal that wraps at once
// leaves an empty row), malformed colour codes, control bytes inside text (a caller's
// terminal acts on them), UTF-8 text (a caller sees each of its bytes as a glyph), bare LF
// line ends, a file that does not end in CR LF, and a screen of more than 24 rows before a
// pause or the end (the caller loses its top). Found as the file is walked, each told as
// soon as it is known, in the order of the lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/caller_screen.h"
#include "viewer/display_walk.h"

namespace viewer {

struct Finding {
  std::size_t line;  // 1-based
  std::string message;
};

using FindingSink = std::function<void(const Finding&)>;

class DisplayCheck final : public DisplayEvents {
 public:
  // A caller's window: a screen of more rows loses its top before the pause.
  static constexpr std::size_t kWindowRows = 24;

  explicit DisplayCheck(FindingSink sink) : sink_(std::move(sink)) {}

  void text(std::string_view bytes) override;
  void malformed_colour(std::string_view bytes, std::string_view as_written) override;
  void colour(std::uint8_t) override {}
  void clear_screen() override;
  void pause() override;
  void line_end(LineEnd end) override;

  // The end of the file: the last screen's finding, if any.
  void finish();
  bool found() const { return found_; }

 private:
  void tell(std::string message);
  void check_screen(std::string_view before);
  void add_utf8(std::string_view bytes);

  FindingSink sink_;
  bool found_ = false;
  std::size_t line_ = 1;
  bool line_begun_ = false;  // something since the last line end
  // The line so far.
  std::size_t columns_ = 0;
  std::size_t widest_ = 0;  // @CLS@ puts the cursor home: each part of a line counts alone
  std::array<bool, 0x80> control_seen_{};  // control bytes all lie below 80h
  std::string controls_;                   // their names, in the order they first appear
  // UTF-8: the line's shown bytes are well-formed UTF-8 holding a character of two bytes
  // or more; the first such character, for the message.
  bool utf8_broken_ = false;
  int utf8_needed_ = 0;                              // continuation bytes still to come
  std::uint8_t utf8_low_ = 0x80, utf8_high_ = 0xBF;  // the next continuation's range
  std::string utf8_first_;
  std::string utf8_current_;
  // The screen since the last clear or pause, and its rows that hold text, first and last
  // (rows of nothing at its top or bottom lose the caller nothing).
  RowCount rows_;
  std::size_t screen_line_ = 1;
  std::size_t first_text_row_ = 0;
  std::size_t last_text_row_ = 0;
  bool screen_has_text_ = false;
};

// Every finding of a file held whole, in the order of the lines.
std::vector<Finding> check_display(std::string_view file);

// Bytes as they may be shown on a terminal: printable ASCII as itself, anything else as \xHH.
std::string shown_bytes(std::string_view bytes);

}  // namespace viewer
