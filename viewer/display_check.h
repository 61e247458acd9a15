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
  // UTF-8 as a UTF-8 terminal reads it, a byte at a time: the line's shown bytes are
  // well-formed UTF-8 holding a character of two bytes or more.
  class Utf8Scan {
   public:
    void add(std::string_view bytes);
    // The line's first such character, or nothing when the line is not such text.
    std::string_view found() const {
      if (broken_ || needed_ > 0) return {};
      return first_;
    }

   private:
    bool broken_ = false;
    int needed_ = 0;                         // continuation bytes still to come
    std::uint8_t low_ = 0x80, high_ = 0xBF;  // the next continuation's range
    std::string first_;
    std::string current_;
  };
  // What the line so far holds; a line end tells its findings and starts afresh.
  struct Line {
    std::size_t columns = 0;
    std::size_t widest = 0;  // @CLS@ puts the cursor home: each part of a line counts alone
    std::array<bool, 0x80> control_seen{};  // control bytes all lie below 80h
    std::string controls;                   // their names, in the order they first appear
    Utf8Scan utf8;
  };

  void tell(std::string message);
  void tell_line(const Line& line, LineEnd end);
  void check_screen(std::string_view before);

  FindingSink sink_;
  bool found_ = false;
  std::size_t line_number_ = 1;
  bool line_begun_ = false;  // something since the last line end
  Line line_;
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
