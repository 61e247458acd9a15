#include "terminal/terminal_output.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "terminal/pc_colours.h"
#include "text/charset.h"

namespace host {

// Every sequence the renderer sends:
//   CSI r;c H   cursor position (CSI r H for column 1)
//   CSI n C     cursor forward;  BS one back;  CR column 1;  CR LF next row
//   CSI 1;b r   scroll region from the terminal's top row (moves the cursor home);
//               LF at its bottom scrolls it
//   CSI n X     erase n cells;  CSI K / CSI 1 K erase to the end / from the start of the
//               row;  CSI J erase below
//   CSI ... m   SGR: colours (30-37/40-47/90-97 or 38;2 / 48;2), blink 5 / 25
//   CSI ? 25 h / l  cursor shown / hidden
//   CSI ? 2026 h / l  synchronized update around a frame
//   ESC ( 0 / ESC ( B  DEC special graphics / the usual set, for glyphs drawn as line drawing
//   OSC 12 ; colour BEL  the cursor's colour (the run's, or the terminal's own as it reported
//               it);  OSC 12 ; ? BEL  the question, answered OSC 12 ; colour BEL or ST;
//               OSC 12 ; n BEL  palette colour n (rxvt's text colour, from COLORFGBG);
//               OSC 112 ; BEL  the terminal's default again
namespace {

constexpr std::string_view kCsi = "\x1b[";
// Erasing pays from this many changed blanks on; below it, blanks are written.
constexpr int kEraseThreshold = 6;
// A gap of unchanged cells up to this many is written over rather than jumped.
constexpr int kMaxGapFill = 3;

constexpr auto foreground = attribute_foreground;
constexpr auto background = attribute_background;
constexpr auto blinking = attribute_blinks;
constexpr auto blank_glyph = TerminalRenderer::blank_glyph;

void append_number(std::string& out, int value) {
  char digits[12];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end.ptr);
}

// Every one of a row's first `columns` cells written blank in `attr` (00h and FFh are blanks
// too): one comparison with `spaces`, that row of blanks, for the usual row, else cell by cell.
bool written_blank(const std::array<Cell, kMaxColumns>& cells, int columns, std::uint8_t attr,
                   const std::array<Cell, kMaxColumns>& spaces) {
  const auto count = static_cast<std::size_t>(columns);
  if (std::memcmp(cells.data(), spaces.data(), count * sizeof(Cell)) == 0) return true;
  return std::all_of(cells.begin(), cells.begin() + columns, [attr](const Cell& cell) {
    return cell.written && blank_glyph(cell.ch) && cell.attr == attr;
  });
}

void append_cursor_position(std::string& out, int row, int column) {
  out += kCsi;
  append_number(out, row);
  if (column != 1) {
    out += ';';
    append_number(out, column);
  }
  out += 'H';
}

void append_rgb(std::string& out, int selector, unsigned rgb) {
  out += std::to_string(selector);
  out += ";2;";
  out += std::to_string((rgb >> 16) & 0xFF);
  out += ';';
  out += std::to_string((rgb >> 8) & 0xFF);
  out += ';';
  out += std::to_string(rgb & 0xFF);
}

}  // namespace

// Light grey, the PC's usual text colour: visible on the black screen whatever the profile.
std::string cursor_colour_sequence(ColourMode mode) {
  return mode == ColourMode::none ? "" : "\x1b]12;#aaaaaa\a";
}

std::string cursor_colour_query(ColourMode mode) {
  return mode == ColourMode::none ? "" : "\x1b]12;?\a";
}

// OSC 112 puts back the profile's default, not a colour set before the run, and some
// terminals ignore it: the reported colour goes back where there is one.
std::string cursor_colour_reset(ColourMode mode, std::string_view reported,
                                std::string_view text_colour) {
  if (mode == ColourMode::none) return "";
  std::string out;
  const std::string_view colour = reported.empty() ? text_colour : reported;
  if (!colour.empty()) {
    out += "\x1b]12;";
    out += colour;
    out += '\a';
  }
  // With its empty parameter: mlterm takes the BEL of a bare OSC 112 for part of the number
  // and loses every byte after it (the cursor's parking, the closing erase).
  if (reported.empty()) out += "\x1b]112;\a";
  return out;
}

int grid_top_for_cursor(int cursor_row) {
  return std::max(1, cursor_row - (kGridRows - 1));
}

void TerminalRenderer::set_layout(int top, TerminalSize size) {
  top_ = top;
  size_ = size;
}

void TerminalRenderer::forget() {
  for (auto& row : shown_) row.fill(Shown{});
  cursor_.reset();
  attribute_.reset();
  region_set_ = false;
  cursor_shown_.reset();
  if (charset_->uses_line_drawing()) line_drawing_.reset();
}

void TerminalRenderer::render(const Frame& frame, std::string& out) {
  const std::size_t start = out.size();
  if (frame.scrolls > 0) scroll(frame, out);
  if (!try_erase_screen(frame, out)) {
    for (int row = 1; row <= visible_rows(); ++row) draw_row(frame, row, out);
  }
  place_cursor(frame, out);
  if (frame.retrace_sync && out.size() > start) {
    out.insert(start, "\x1b[?2026h");
    out += "\x1b[?2026l";
  }
}

std::string TerminalRenderer::park_sequence(const Frame& frame) const {
  int row = 0;
  int column = 0;
  cursor_target(frame, row, column);
  std::string out;
  append_cursor_position(out, row, column);
  return out;
}

std::string TerminalRenderer::end_sequence(const Frame& frame) const {
  int row = 0;
  int column = 0;
  cursor_target(frame, row, column);
  std::string out;
  if (column != 1) {
    out += "\r\n";  // on the terminal's last row this scrolls it, as any line end would
    if (row < size_.rows) ++row;
  }
  // One erase to the bottom: rows below the grid lay below the shell's cursor at start.
  if (row <= std::min(top_ + kGridRows - 1, size_.rows)) out += "\x1b[J";
  return out;
}

int TerminalRenderer::visible_rows() const {
  return std::clamp(size_.rows - top_ + 1, 0, kGridRows);
}

int TerminalRenderer::visible_columns(const Frame& frame) const {
  return std::min(frame.grid.width, size_.columns);
}

// The window scrolls on the terminal too, inside a scroll region, so nothing is redrawn
// and the shell's lines in it move with it. The region starts at the terminal's top row:
// the rows above the grid move up with the window, as for any program's output, and none
// vanishes from the middle of the screen. New rows take the background in force.
void TerminalRenderer::scroll(const Frame& frame, std::string& out) {
  const int bottom = top_ + kScrollRows - 1;
  if (bottom > size_.rows) {  // the window does not fit any more: draw it all anew
    forget();
    return;
  }
  if (!region_set_) {
    out += kCsi;
    out += "1;";
    append_number(out, bottom);
    out += 'r';
    region_set_ = true;
    cursor_.reset();  // the region moved the cursor home
  }
  // The new row is blanked across the whole terminal in the row's colours, as a clear
  // blanks the grid's rows, so a scroll costs the same on any width. Without back-colour
  // erase it comes in the terminal's colours, and the draw paints the grid's part.
  const bool fresh = !erase_shows_attribute();
  if (!fresh) set_attribute(frame.grid.at(kScrollRows, 1).attr, out);
  move_to(bottom, cursor_ && cursor_->row == bottom ? cursor_->column : 1, out);
  for (int step = 0; step < frame.scrolls; ++step) {
    out += '\n';
    std::move(shown_.begin() + 1, shown_.begin() + kScrollRows, shown_.begin());
    // Not fresh: the row's attribute was just set.
    shown_[kScrollRows - 1].fill(fresh ? Shown{} : Shown{' ', *attribute_, true});
  }
}

// An erase leaves blanks in the attribute in force: with back-colour erase, or when no
// colour is sent and every cell has the terminal's own background.
bool TerminalRenderer::erase_shows_attribute() const {
  return back_colour_erase_ || mode_ == ColourMode::none;
}

TerminalRenderer::RowChanges TerminalRenderer::row_changes(const Frame& frame, int row) const {
  RowChanges changes{};
  const auto& cells = frame.grid.rows[row - 1];
  const auto& shown = shown_[row - 1];
  const int columns = visible_columns(frame);
  for (int c = 0; c < columns; ++c) changes[c] = dirty(cells[c], shown[c]);
  return changes;
}

// A cleared screen erases the grid's rows across the terminal's whole width, so that no
// half-erased shell text stands beside it and a clear costs the same on any width: one
// erase down from the grid's top row where the grid ends on the terminal's last row, else
// each row from its start. Without back-colour erase the erase shows the terminal's own
// colours, right past the grid (where the shell's text just goes) but not inside it: there
// it is done only where the terminal is wider, and the grid's blanks are painted after.
bool TerminalRenderer::try_erase_screen(const Frame& frame, std::string& out) {
  const int rows = visible_rows();
  const int columns = visible_columns(frame);
  if (rows == 0) return false;
  const bool wider = columns < size_.columns;
  if (!erase_shows_attribute() && !wider) return false;
  const Cell& first = frame.grid.at(1, 1);
  if (!first.written || !blank_glyph(first.ch)) return false;
  std::array<Cell, kMaxColumns> spaces;
  spaces.fill(Cell{' ', first.attr, true});
  for (int row = 1; row <= rows; ++row) {
    if (!written_blank(frame.grid.rows[row - 1], columns, first.attr, spaces)) return false;
  }
  // The erase pays where half the cells change: counted until they do.
  const int enough = rows * columns / 2;
  int changed = 0;
  for (int row = 1; row <= rows && changed < enough; ++row) {
    if (row_unchanged(frame, row)) continue;
    const RowChanges changes = row_changes(frame, row);
    changed += static_cast<int>(std::count(changes.begin(), changes.begin() + columns, true));
  }
  if (changed < enough) return false;
  if (erase_shows_attribute()) {
    set_attribute(first.attr, out);
  } else {
    // The terminal's own colours past the grid even on one that erases in colour after all.
    out += "\x1b[0m";
    attribute_.reset();
  }
  if (top_ + kGridRows - 1 >= size_.rows) {
    move_to(top_, 1, out);
    out += "\x1b[J";
  } else {
    for (int row = 1; row <= rows; ++row) {
      move_to(top_ + row - 1, 1, out);
      out += "\x1b[K";
    }
  }
  const Shown erased =
      erase_shows_attribute() ? Shown{' ', first.attr, true} : Shown{};  // unknown: painted
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) shown_[row - 1][column - 1] = erased;
  }
  return erase_shows_attribute();
}

// A row whose cells are byte for byte what is shown (each written and shown alike, or
// neither written nor known) has nothing to draw: most rows of most frames, found in one
// comparison rather than one test a cell.
bool TerminalRenderer::row_unchanged(const Frame& frame, int row) const {
  static_assert(sizeof(Cell) == 3 && sizeof(Shown) == 3);
  static_assert(offsetof(Cell, ch) == offsetof(Shown, ch) &&
                offsetof(Cell, attr) == offsetof(Shown, attr) &&
                offsetof(Cell, written) == offsetof(Shown, known));
  const auto columns = static_cast<std::size_t>(visible_columns(frame));
  return std::memcmp(frame.grid.rows[row - 1].data(), shown_[row - 1].data(),
                     columns * sizeof(Cell)) == 0;
}

// The row's changes are found once: the erases and gap fills look ahead in them, and drawing
// a cell only ever makes it one shown as it is, which the loop has passed or passes over.
void TerminalRenderer::draw_row(const Frame& frame, int row, std::string& out) {
  if (row_unchanged(frame, row)) return;
  const int columns = visible_columns(frame);
  const RowChanges changes = row_changes(frame, row);
  for (int column = 1; column <= columns; ++column) {
    if (!changes[column - 1]) continue;
    const Cell& cell = frame.grid.at(row, column);
    // Only a blank starts an erase, and only an unchanged cell next starts a gap.
    if (blank_glyph(cell.ch)) {
      if (const int erased = try_erase_blanks(frame, row, column, changes, out)) {
        column = erased;
        continue;
      }
    }
    put_cell(row, column, cell, out);
    if (column < columns && !changes[column]) fill_short_gap(frame, row, column, changes, out);
  }
}

// CSI 1 K from the grid's last column against CSI n X from column 1, moves included.
bool TerminalRenderer::erase_from_start_is_cheaper(int terminal_row, int last) const {
  const std::size_t from_start = move_bytes(terminal_row, last).size() + 4;
  const std::size_t cells = move_bytes(terminal_row, 1).size() + 3 + std::to_string(last).size();
  return from_start < cells;
}

// After a drawn cell, unchanged cells up to the next changed one are written over when
// that costs less than jumping them.
void TerminalRenderer::fill_short_gap(const Frame& frame, int row, int column,
                                      const RowChanges& changes, std::string& out) {
  const int columns = visible_columns(frame);
  int next = column + 1;
  while (next <= columns && !changes[next - 1]) {
    if (next - column > kMaxGapFill) return;
    ++next;
  }
  if (next > columns) return;
  for (int gap = column + 1; gap < next; ++gap) {
    const Cell& cell = frame.grid.at(row, gap);
    if (!cell.written || attribute_ != cell.attr) return;
  }
  for (int gap = column + 1; gap < next; ++gap) put_cell(row, gap, frame.grid.at(row, gap), out);
}

// A run of changed blanks in one attribute goes with one erase (Esc on a typed line, a
// cleared row): to the row's end when it reaches the grid's right edge, else just its
// cells. Gives the last column erased, or 0 when writing the blanks costs less.
int TerminalRenderer::try_erase_blanks(const Frame& frame, int row, int column,
                                       const RowChanges& changes, std::string& out) {
  if (!erase_shows_attribute()) return 0;
  const int columns = visible_columns(frame);
  const Cell& first = frame.grid.at(row, column);
  int changed = 0;
  int last_changed = column;
  int end = column - 1;
  for (int c = column; c <= columns; ++c) {
    const Cell& cell = frame.grid.at(row, c);
    if (!cell.written || !blank_glyph(cell.ch) || cell.attr != first.attr) break;
    if (changes[c - 1]) {
      ++changed;
      last_changed = c;
    }
    end = c;
  }
  if (changed < kEraseThreshold) return 0;
  const bool to_edge = end == columns;
  const int last = to_edge ? columns : last_changed;
  set_attribute(first.attr, out);
  if (to_edge && columns == size_.columns) {
    move_to(top_ + row - 1, column, out);
    out += "\x1b[K";
  } else if (to_edge && column == 1 && erase_from_start_is_cheaper(top_ + row - 1, last)) {
    // A whole grid row short of the terminal's edge: erased from the row's start to the
    // cursor, left on the grid's last column, where a line feed finds the next row's.
    move_to(top_ + row - 1, last, out);
    out += "\x1b[1K";
  } else {
    move_to(top_ + row - 1, column, out);
    out += kCsi;
    append_number(out, last - column + 1);
    out += 'X';
  }
  for (int c = column; c <= last; ++c) shown_[row - 1][c - 1] = Shown{' ', first.attr, true};
  return last;
}

// Most cells follow the one drawn before in its attribute and set: the tests come first.
void TerminalRenderer::put_cell(int row, int column, const Cell& cell, std::string& out) {
  const int terminal_row = top_ + row - 1;
  if (!cursor_ || cursor_->row != terminal_row || cursor_->column != column) {
    move_to(terminal_row, column, out);
  }
  if (attribute_ != cell.attr) set_attribute(cell.attr, out);
  const Charset::Glyph glyph = charset_->glyph(cell.ch);
  if (line_drawing_ != glyph.line_drawing) select_line_drawing(glyph.line_drawing, out);
  out += glyph.bytes;
  shown_[row - 1][column - 1] = Shown{cell.ch, cell.attr, true};
  // Automatic wrap is off: at the right edge the cursor stays on the last column.
  cursor_->column = std::min(column + 1, size_.columns);
}

// One colour's SGR parameter; selector 38 is the foreground, 48 the background. PC colours
// 8-15 are bright foregrounds (90-97), never bold.
std::string TerminalRenderer::colour_parameter(int selector, int colour) const {
  std::string parameter;
  if (mode_ == ColourMode::truecolor) {
    append_rgb(parameter, selector, kVgaPalette[colour]);
  } else if (selector == 48) {
    parameter = std::to_string(40 + kPcToAnsi[colour]);
  } else {
    parameter = std::to_string(colour < 8 ? 30 + kPcToAnsi[colour] : 90 + kPcToAnsi[colour - 8]);
  }
  return parameter;
}

void TerminalRenderer::set_attribute(std::uint8_t attr, std::string& out) {
  if (attribute_ == attr) return;
  std::string params;
  auto add = [&params](std::string_view text) {
    if (!params.empty()) params += ';';
    params += text;
  };
  // Not known: the attributes are reset and every part is sent.
  const bool unknown = !attribute_;
  const std::uint8_t old = attribute_.value_or(0);
  if (unknown) add("0");
  if (mode_ != ColourMode::none) {
    const bool fg_changed = unknown || foreground(old) != foreground(attr);
    const bool bg_changed = unknown || background(old) != background(attr);
    if (fg_changed) add(colour_parameter(38, foreground(attr)));
    if (bg_changed) add(colour_parameter(48, background(attr)));
  }
  if (blinking(attr) && (unknown || !blinking(old))) add("5");
  if (!blinking(attr) && !unknown && blinking(old)) add("25");
  attribute_ = attr;
  if (params.empty()) return;
  out += kCsi;
  out += params;
  out += 'm';
}

void TerminalRenderer::select_line_drawing(bool line_drawing, std::string& out) {
  if (line_drawing_ == line_drawing) return;
  out += line_drawing ? "\x1b(0" : "\x1b(B";
  line_drawing_ = line_drawing;
}

bool TerminalRenderer::line_feed_moves_down(int terminal_row) const {
  if (terminal_row >= size_.rows) return false;
  return !(region_set_ && terminal_row == top_ + kScrollRows - 1);
}

void TerminalRenderer::move_to(int row, int column, std::string& out) {
  append_move(row, column, out);
  cursor_ = Place{row, column};
}

std::string TerminalRenderer::move_bytes(int row, int column) const {
  std::string out;
  append_move(row, column, out);
  return out;
}

void TerminalRenderer::append_move(int row, int column, std::string& out) const {
  if (cursor_ && cursor_->row == row && cursor_->column == column) return;
  if (cursor_ && cursor_->row == row) {
    const int from = cursor_->column;
    if (column == 1) {
      out += '\r';
    } else if (column == from - 1) {
      out += '\b';
    } else {
      out += kCsi;
      if (column > from) {
        if (column - from > 1) append_number(out, column - from);
        out += 'C';
      } else {
        append_number(out, from - column);
        out += 'D';
      }
    }
  } else if (cursor_ && row == cursor_->row + 1 && line_feed_moves_down(cursor_->row) &&
             (column == 1 || column == cursor_->column)) {
    // A line feed keeps the column (no output processing in raw mode).
    if (column != cursor_->column) out += '\r';
    out += '\n';
  } else {
    append_cursor_position(out, row, column);
  }
}

// A pending wrap shows the cursor on the last cell of row 24; rows and columns that the
// terminal lacks are clamped to its edge.
void TerminalRenderer::cursor_target(const Frame& frame, int& row, int& column) const {
  const int grid_column = frame.cursor_column == 0 ? frame.grid.width : frame.cursor_column;
  row = std::min(top_ + frame.cursor_row - 1, size_.rows);
  column = std::min(grid_column, size_.columns);
}

void TerminalRenderer::place_cursor(const Frame& frame, std::string& out) {
  if (frame.cursor_visible) {
    int row = 0;
    int column = 0;
    cursor_target(frame, row, column);
    move_to(row, column, out);
  }
  const bool wanted = frame.cursor_visible;
  if (cursor_shown_ == wanted) return;
  out += frame.cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
  cursor_shown_ = wanted;
}

}  // namespace host
