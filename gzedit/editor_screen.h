// gzedit's screen: the entry screen's frame and colours with all eleven lines at once, the
// board's name, a message row and a line of key help, on an 80x25 grid. A line longer than
// its row shows the part around its cursor; each line keeps where its view starts, so that
// moving between lines moves only the cursor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/editable_line.h"
#include "terminal/screen_grid.h"

namespace gzedit {

inline constexpr std::size_t kEditedLines = 11;  // the heading, then body lines 1-10

// How a message row reads.
enum class Tone { plain, good, bad, question };

class EditorScreen {
 public:
  // `title` and `file_line` are code page 437.
  EditorScreen(std::string_view title, std::string_view file_line);

  // Line `index` (0 the heading) as it stands, scrolled so that its cursor shows.
  void show_line(std::size_t index, const console::EditableLine& line);
  // The message row; an empty text clears it.
  void show_message(std::string_view text, Tone tone);

  // Where the terminal's cursor goes for line `index`'s cursor.
  int cursor_row(std::size_t index) const;
  int cursor_column(std::size_t index, const console::EditableLine& line) const;
  // The text position on line `index` under `column` of its row (0 before its text).
  std::size_t position_under(std::size_t index, int column) const;
  // The column just after the message.
  int message_end() const { return message_end_; }
  static int message_row();

  const host::ScreenGrid& grid() const { return grid_; }

 private:
  void put(int row, int column, std::string_view text, std::uint8_t attribute);
  void clear_row(int row, std::uint8_t attribute);
  void draw_frame(std::string_view title, std::string_view file_line);
  std::size_t text_width(std::size_t index) const;

  host::ScreenGrid grid_;
  std::array<std::size_t, kEditedLines> first_shown_{};  // each line's first byte on its row
  int message_end_ = 1;
};

}  // namespace gzedit
