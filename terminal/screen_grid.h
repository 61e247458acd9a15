// The console's picture of the PC text screen, as the host draws it.
#pragma once

#include <array>
#include <cstdint>

namespace host {

inline constexpr int kGridRows = 25;
inline constexpr int kMaxColumns = 80;
inline constexpr int kScrollRows = 24;  // rows 1-24 scroll; row 25 never does

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  // False until the program writes the cell: the shell's earlier output shows through.
  bool written = false;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct ScreenGrid {
  int width = kMaxColumns;  // 80, or 40 in the 40-column mode
  std::array<std::array<Cell, kMaxColumns>, kGridRows> rows{};

  // 1-based row and column, as the console counts them.
  Cell& at(int row, int column) { return rows[row - 1][column - 1]; }
  const Cell& at(int row, int column) const { return rows[row - 1][column - 1]; }
};

// What one console operation leaves for the terminal to show.
struct Frame {
  const ScreenGrid& grid;
  int cursor_row;     // 1-25
  int cursor_column;  // 1-width, or 0 for the pending wrap on row 24
  bool cursor_visible;
  int scrolls;        // scroll_window steps since the previous frame, oldest first
  bool retrace_sync;  // CGASNOWCHK: bracket the update with synchronized-update mode
};

}  // namespace host
