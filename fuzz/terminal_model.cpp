/*
 * Plays the part of a terminal for the renderer under test: it takes the bytes of each update,
 * keeps the resulting cells, cursor, pen and scroll region, and compares them with the frame they
 * were meant to show. Bytes go through apply, which sends escape sequences on to be parsed and
 * executed and draws everything else as glyphs. Anything outside the narrow set the renderer may
 * send, or any drawing outside the grid, aborts at once. The grid's place has to be set before
 * bytes are applied, and a check is meaningful once the whole update is in.
 */
#include "fuzz/terminal_model.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "fuzz/glyphs.h"

namespace fuzzing {
namespace {

constexpr char kEsc = 0x1B;
// ANSI numbers colours with red in the lowest bit, the PC with blue there, so indexes 1 and 4
// swap, as do 3 and 6: SGR 31 becomes PC colour 4.
constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::array<unsigned, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// These three bytes are expected on the terminal as a plain space, whatever glyph the code page
// gives them.
bool is_blank_byte(std::uint8_t ch) {
  return ch == ' ' || ch == 0x00 || ch == 0xFF;
}

// A zero counts as left out, so ESC[H and ESC[0;0H both go to row 1, column 1.
int param(const std::vector<int>& params, std::size_t i, int fallback) {
  return i < params.size() && params[i] != 0 ? params[i] : fallback;
}

int vga_colour(unsigned rgb) {
  const auto it = std::find(kVgaPalette.begin(), kVgaPalette.end(), rgb);
  require(it != kVgaPalette.end(), "SGR: a colour outside the VGA palette");
  return static_cast<int>(it - kVgaPalette.begin());
}

}  // namespace

// The abort is what makes the fuzzer stop and keep the input as a crash.
void fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

TerminalModel::TerminalModel(host::ColourMode mode, host::TerminalSize size, int cursor_row,
                             bool back_colour_erase)
    : mode_(mode), back_colour_erase_(back_colour_erase) {
  // The size must be in place first: it allocates the cells, and the cursor row is then clamped to
  // it.
  resize(size);
  row_ = std::clamp(cursor_row, 1, size.rows);
}

void TerminalModel::resize(host::TerminalSize size) {
  size_ = size;
  // The old picture is dropped, not reflowed, so the caller has to redraw after a resize. Pen,
  // cursor visibility and synchronized state carry over.
  cells_.assign(static_cast<std::size_t>(size.rows * size.columns), Cell{});
  row_ = std::clamp(row_, 1, size.rows);
  column_ = std::clamp(column_, 1, size.columns);
  region_top_ = 1;
  // A bottom of 0 stands for no scroll region: line feeds then use the whole terminal.
  region_bottom_ = 0;
}

void TerminalModel::apply(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    if (c == kEsc) {
      i = sequence(bytes, i);
    } else if (c == '\r') {
      column_ = 1;
      ++i;
    } else if (c == '\n') {
      line_feed();
      ++i;
    } else if (c == '\b') {
      column_ = std::max(1, column_ - 1);
      ++i;
    } else {
      const std::size_t length = glyph_length(bytes.substr(i));
      require(length > 0, "a byte outside the sequences that is no glyph");
      put_glyph(decode_glyph(bytes.substr(i, length)));
      i += length;
    }
  }
  // Each call must be a complete update: a sequence may not continue in the next call, nor may a
  // synchronized block.
  require(!synchronized_, "a synchronized update left open");
}

// ESC [ [?] digits and ';' ... final byte; nothing else starts with ESC.
std::size_t TerminalModel::sequence(std::string_view bytes, std::size_t start) {
  require(start + 1 < bytes.size() && bytes[start + 1] == '[', "an ESC that starts no CSI");
  std::size_t i = start + 2;
  const bool is_private = i < bytes.size() && bytes[i] == '?';
  if (is_private) ++i;
  std::vector<int> params;
  int value = 0;
  bool any = false;
  for (; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c >= '0' && c <= '9') {
      // The cap keeps a long run of digits from overflowing the int.
      value = std::min(value * 10 + (c - '0'), 100000);
      any = true;
    } else if (c == ';') {
      params.push_back(value);
      value = 0;
      any = true;
    } else {
      break;
    }
  }
  require(i < bytes.size(), "a CSI sequence cut off at the end of an update");
  const char final_byte = bytes[i];
  require(final_byte >= 0x40 && final_byte <= 0x7E, "a CSI sequence with a stray byte");
  // An empty parameter is stored as 0, so "1;" gives 1 and 0, while a sequence with no digits or
  // semicolons gives an empty list.
  if (any) params.push_back(value);
  control(final_byte, is_private, params);
  return i + 1;
}

void TerminalModel::control(char final_byte, bool is_private, const std::vector<int>& params) {
  if (is_private) {
    require(final_byte == 'h' || final_byte == 'l', "a private sequence other than h/l");
    require(params.size() == 1, "a private mode sequence without one mode");
    const bool on = final_byte == 'h';
    if (params[0] == 25) {
      cursor_visible_ = on;
    } else {
      require(params[0] == 2026, "a private mode other than 25 and 2026");
      require(synchronized_ != on, "synchronized update opened or closed twice");
      synchronized_ = on;
    }
    return;
  }
  const int rows = size_.rows;
  const int columns = size_.columns;
  switch (final_byte) {
    case 'H':
      row_ = std::clamp(param(params, 0, 1), 1, rows);
      column_ = std::clamp(param(params, 1, 1), 1, columns);
      return;
    case 'C':
      column_ = std::min(columns, column_ + param(params, 0, 1));
      return;
    case 'D':
      column_ = std::max(1, column_ - param(params, 0, 1));
      return;
    case 'r': {
      const int top = param(params, 0, 1);
      const int bottom = param(params, 1, rows);
      require(top < bottom && bottom <= rows, "a scroll region outside the terminal");
      region_top_ = top;
      // A region over the full height is stored as none; with 30 rows, ESC[r gives top 1 and
      // bottom 30, hence 0.
      region_bottom_ = bottom == rows && top == 1 ? 0 : bottom;
      // Setting the region also homes the cursor, as on a real terminal, so the renderer has to
      // position it again afterwards.
      row_ = column_ = 1;
      return;
    }
    case 'X':
      // The count includes the cursor's own cell and stops at the edge: 10 cells from column 78 of
      // 80 erase 78 to 80. The cursor stays.
      erase(row_, column_, std::min(columns, column_ + param(params, 0, 1) - 1));
      return;
    case 'K':
      require(param(params, 0, 0) <= 1, "CSI K other than to the end or from the start");
      if (param(params, 0, 0) == 1) {
        erase(row_, 1, column_);
      } else {
        erase(row_, column_, columns);
      }
      return;
    case 'J':
      require(param(params, 0, 0) == 0, "CSI J other than to the end of the screen");
      erase(row_, column_, columns);
      // Every row down to the terminal's last passes through the grid check, so this sequence is
      // accepted only when no terminal row lies below the grid.
      for (int row = row_ + 1; row <= rows; ++row) erase(row, 1, columns);
      return;
    case 'm':
      select_graphic_rendition(params);
      return;
    default:
      fail("a CSI sequence the renderer does not send");
  }
}

void TerminalModel::select_graphic_rendition(const std::vector<int>& params) {
  // ESC[m without parameters means the same as ESC[0m.
  const std::vector<int> reset = {0};
  const std::vector<int>& list = params.empty() ? reset : params;
  // Without colour only 0, 5 and 25 are accepted; the 16-colour codes and the rgb form each belong
  // to one mode and fail in the other.
  const bool colour = mode_ != host::ColourMode::none;
  const bool truecolor = mode_ == host::ColourMode::truecolor;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const int p = list[i];
    if (p == 0) {
      pen_ = Cell{};
    } else if (p == 5 || p == 25) {
      pen_.blink = p == 5;
    } else if (colour && p == 49) {
      pen_.background = -1;  // the terminal's own, for a row scrolled in past the grid
    } else if (colour && !truecolor && p >= 30 && p <= 37) {
      pen_.foreground = kAnsiToPc[p - 30];
    } else if (colour && !truecolor && p >= 90 && p <= 97) {
      // The bright codes add 8 after the reordering: 91 gives 8 + 4 = 12.
      pen_.foreground = 8 + kAnsiToPc[p - 90];
    } else if (colour && !truecolor && p >= 40 && p <= 47) {
      pen_.background = kAnsiToPc[p - 40];
    } else if (truecolor && (p == 38 || p == 48)) {
      require(i + 4 < list.size() && list[i + 1] == 2, "SGR 38/48 without 2;r;g;b");
      for (std::size_t k = i + 2; k <= i + 4; ++k) require(list[k] <= 255, "SGR: rgb past 255");
      const int pc =
          vga_colour(static_cast<unsigned>(list[i + 2] << 16 | list[i + 3] << 8 | list[i + 4]));
      // A cell attribute has only three background bits, so colours 8 to 15 can be foregrounds
      // only.
      require(p == 38 || pc < 8, "SGR: a bright background");
      (p == 38 ? pen_.foreground : pen_.background) = pc;
      // Skips the 2 and the three rgb values; the loop's own step passes the 38 or 48.
      i += 4;
    } else {
      fail("an SGR parameter the colour mode does not use");
    }
  }
}

// Automatic wrap is off: at the right edge the cursor stays and the next glyph overwrites.
void TerminalModel::put_glyph(char32_t glyph) {
  touch(row_, column_);
  Cell& cell = at(row_, column_);
  // The pen brings colours and blink; the glyph must be set after it, or the copy would overwrite
  // it.
  cell = pen_;
  cell.glyph = glyph;
  column_ = std::min(column_ + 1, size_.columns);
}

void TerminalModel::line_feed() {
  const int top = region_bottom_ ? region_top_ : 1;
  const int bottom = region_bottom_ ? region_bottom_ : size_.rows;
  // Only a line feed on the region's bottom row scrolls. Elsewhere the cursor just moves down, and
  // on the terminal's last row below a region it stays put.
  if (row_ != bottom) {
    row_ = std::min(row_ + 1, size_.rows);
    return;
  }
  // Copying from the top down reads each row before it is overwritten. The cursor keeps its row.
  for (int row = top; row < bottom; ++row) {
    for (int column = 1; column <= size_.columns; ++column) at(row, column) = at(row + 1, column);
  }
  // The new row takes the background in force, as xterm's erase does.
  for (int column = 1; column <= size_.columns; ++column) at(bottom, column) = erased();
}

// What an erase leaves: the pen's colours, or without back-colour erase the terminal's own.
TerminalModel::Cell TerminalModel::erased() const {
  if (!back_colour_erase_) return Cell{' ', -1, -1, false};
  return Cell{' ', pen_.foreground, pen_.background, false};
}

// An erase of the grid's rows may reach across the terminal's whole width (a clear leaves no
// half-erased shell text beside the grid); the rows above and below stay the shell's.
void TerminalModel::erase(int row, int from_column, int to_column) {
  for (int column = from_column; column <= to_column; ++column) {
    // Clamping the column leaves only the row to be tested, so an erase may pass the grid's right
    // edge but not its top or bottom.
    touch(row, std::min(column, grid_width_));
    at(row, column) = erased();
  }
}

// Scrolling moves the shell's lines beside the grid with it; drawing there is a fault.
void TerminalModel::touch(int row, int column) const {
  require(row >= grid_top_ && row < grid_top_ + host::kGridRows && column <= grid_width_,
          "a cell outside the grid was drawn on");
}

void TerminalModel::check(const host::Frame& frame, int top) const {
  const int width = frame.grid.width;
  // Only what fits on the terminal is compared: with 24 rows and the grid's top at 3, at most 22
  // rows. Cells the console has not written are skipped.
  const int visible_rows = std::clamp(size_.rows - top + 1, 0, host::kGridRows);
  const int visible_columns = std::min(width, size_.columns);
  for (int row = 1; row <= visible_rows; ++row) {
    for (int column = 1; column <= visible_columns; ++column) {
      const host::Cell& cell = frame.grid.at(row, column);
      if (cell.written) check_cell(cell, at(top + row - 1, column));
    }
  }
  require(cursor_visible_ == frame.cursor_visible, "the cursor shown or hidden wrongly");
  if (!frame.cursor_visible) return;
  // Column 0 is a wrap still pending; the terminal's cursor then rests on the last column, where
  // the final glyph left it.
  const int grid_column = frame.cursor_column == 0 ? width : frame.cursor_column;
  require(row_ == std::min(top + frame.cursor_row - 1, size_.rows) &&
              column_ == std::min(grid_column, size_.columns),
          "the visible cursor is not where the console's cursor is");
}

void TerminalModel::check_cell(const host::Cell& cell, const Cell& shown) const {
  require(shown.glyph != 0, "a written cell that was never drawn");
  const bool blank = is_blank_byte(cell.ch);
  if (blank) {
    require(shown.glyph == ' ', "a blank cell shows a glyph");
  } else {
    require(shown.glyph == glyph_code_point(cell.ch), "a cell shows the wrong glyph");
  }
  // In the attribute, bit 7 is blink, bits 4 to 6 the background and bits 0 to 3 the foreground:
  // 9Eh is blinking 14 on 1.
  const bool blink = (cell.attr & 0x80) != 0;
  if (mode_ == host::ColourMode::none) {
    require(blank || shown.blink == blink, "a cell blinks wrongly");
    return;
  }
  // Blanks are held to their background too, so a written cell left with the terminal's own colour
  // (-1) fails. Their foreground and blink cannot be seen on a space and are not compared.
  require(shown.background == ((cell.attr >> 4) & 7), "a cell has the wrong background");
  if (blank) return;
  require(shown.foreground == (cell.attr & 0x0F), "a cell has the wrong foreground");
  require(shown.blink == blink, "a cell blinks wrongly");
}

}  // namespace fuzzing
