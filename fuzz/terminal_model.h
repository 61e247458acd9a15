// A small terminal for the fuzz targets: it takes the renderer's bytes as a terminal with
// automatic wrap off would, refuses any byte the renderer must never send, and compares what
// it then shows with the console's grid.
#pragma once

#include <string_view>
#include <vector>

#include "terminal/screen_grid.h"
#include "terminal/terminal_output.h"

namespace fuzzing {

// Ends the run with a message: the fuzzer keeps the input that led here.
[[noreturn]] void fail(const char* what);
inline void require(bool holds, const char* what) {
  if (!holds) fail(what);
}

class TerminalModel {
 public:
  // Without back-colour erase, erased and scrolled-in cells take the terminal's own colours.
  TerminalModel(host::ColourMode mode, host::TerminalSize size, int cursor_row,
                bool back_colour_erase = true);

  // The terminal changed size: what it shows and its scroll region are lost.
  void resize(host::TerminalSize size);

  // Where the grid lies: nothing outside it may be drawn on or erased.
  void set_grid(int top, int width) {
    grid_top_ = top;
    grid_width_ = width;
  }

  // Takes one update. Outside its sequences the renderer sends only CR, LF, BS and glyphs.
  void apply(std::string_view bytes);

  // Every written cell of the grid that the terminal can show looks as the grid says, the
  // cursor stands where the frame puts it, and nothing outside the grid was drawn on.
  void check(const host::Frame& frame, int top) const;

 private:
  struct Cell {
    char32_t glyph = 0;   // 0 until something is drawn there
    int foreground = -1;  // PC colour numbers; -1 for the terminal's default
    int background = -1;
    bool blink = false;
  };

  Cell& at(int row, int column) { return cells_[(row - 1) * size_.columns + column - 1]; }
  const Cell& at(int row, int column) const {
    return cells_[(row - 1) * size_.columns + column - 1];
  }
  std::size_t sequence(std::string_view bytes, std::size_t start);
  void control(char final_byte, bool is_private, const std::vector<int>& params);
  void select_graphic_rendition(const std::vector<int>& params);
  void put_glyph(char32_t glyph);
  void line_feed();
  void erase(int row, int from_column, int to_column);
  void touch(int row, int column) const;
  void check_cell(const host::Cell& cell, const Cell& shown) const;

  Cell erased() const;

  host::ColourMode mode_;
  bool back_colour_erase_;
  host::TerminalSize size_;
  std::vector<Cell> cells_;
  int row_ = 1;
  int column_ = 1;
  int region_top_ = 1;
  int region_bottom_ = 0;  // 0: the whole screen
  int grid_top_ = 1;
  int grid_width_ = host::kMaxColumns;
  Cell pen_;  // the colours that drawing and erasing use
  bool cursor_visible_ = false;
  bool synchronized_ = false;
};

}  // namespace fuzzing
