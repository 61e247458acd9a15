// A caller's 80x25 colour screen as a board's display file draws on it: each byte a glyph
// at the cursor, the cursor wrapping to the next row as soon as column 80 is written (an
// 80-column line and its line end leave an empty row, as on the PC's ANSI screens), a line
// end going to column 1 of the next row, and the whole screen scrolling up at the bottom.
// Cleared and scrolled-in cells take the current colours, as a caller's terminal fills them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/screen_grid.h"

namespace viewer {

class CallerScreen {
 public:
  static constexpr int kRows = host::kGridRows;
  static constexpr int kColumns = host::kMaxColumns;
  static constexpr std::uint8_t kStartAttribute = 0x07;  // light grey on black

  CallerScreen();

  void set_attribute(std::uint8_t attribute) { attribute_ = attribute; }
  void write(std::string_view bytes);
  void new_line();
  void clear();

  const host::ScreenGrid& grid() const { return grid_; }
  int cursor_row() const { return row_; }        // 1-25
  int cursor_column() const { return column_; }  // 1-80

 private:
  void next_row();
  void fill_row(int row);

  host::ScreenGrid grid_;
  std::uint8_t attribute_ = kStartAttribute;
  int row_ = 1;
  int column_ = 1;
};

// The rows a caller's screen fills, counted without drawing them: the same wrap as
// CallerScreen's, without its scrolling. A clear starts again at the top; `new_screen`
// counts afresh from the cursor's row, which stays (a pause).
class RowCount {
 public:
  void text(std::size_t columns) {
    const std::size_t total = column_ + columns;
    rows_ += total / CallerScreen::kColumns;
    column_ = total % CallerScreen::kColumns;
  }
  void line_end() {
    ++rows_;
    column_ = 0;
  }
  void clear() { rows_ = column_ = 0; }
  void new_screen() { rows_ = 0; }
  // Rows filled so far, a begun one included.
  std::size_t rows() const { return rows_ + (column_ > 0 ? 1 : 0); }
  std::size_t row() const { return rows_; }       // the cursor's, 0 up
  std::size_t column() const { return column_; }  // 0-79

 private:
  std::size_t rows_ = 0;
  std::size_t column_ = 0;
};

}  // namespace viewer
