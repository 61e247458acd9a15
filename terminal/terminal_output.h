// Turns console frames into the fewest terminal bytes that make the terminal show them.
// Like a terminal multiplexer's tty layer: it keeps what it believes the terminal shows
// (cells, cursor, attribute, scroll region) and sends only differences; "unknown" is
// explicit after anything that may have changed the terminal behind its back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.h"
#include "terminal/pc_colours.h"
#include "terminal/screen_grid.h"
#include "text/charset.h"

namespace host {

// The cursor's colour for the run, the question for the terminal's own, and the bytes that
// give it back: the colour the terminal reported, or where it said none, the reset to its
// default (OSC 112). A profile may draw the cursor in its text colour, black on the black screen;
// the PC drew it in the colours of the cell. Without colour the cells are the terminal's
// own and the cursor is left alone (all empty).
// A terminal that neither answers nor knows the reset (rxvt) draws an unset cursor in its
// text colour, which it names in COLORFGBG: that colour, as a palette index OSC 12 takes
// there, goes back first (`text_colour`).
std::string cursor_colour_sequence(ColourMode mode);
std::string cursor_colour_query(ColourMode mode);
std::string cursor_colour_reset(ColourMode mode, std::string_view reported,
                                std::string_view text_colour = {});

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};

// Where a grid of 25 rows lies when the terminal's cursor stands on `cursor_row`: the 25
// rows that end there, or the top 25.
int grid_top_for_cursor(int cursor_row);

class TerminalRenderer {
 public:
  // Glyphs are drawn as `charset`, the terminal's set, has them. Without back-colour erase
  // an erase shows the terminal's own background, so coloured blanks are written instead.
  explicit TerminalRenderer(ColourMode mode, const Charset& charset = utf8_charset(),
                            bool back_colour_erase = true)
      : mode_(mode), charset_(&charset), back_colour_erase_(back_colour_erase) {}

  // Grid row 1 lies on terminal row `top`.
  void set_layout(int top, TerminalSize size);
  int top() const { return top_; }

  // The terminal may show anything now: the next frame draws every written cell.
  void forget();

  // Appends to `out` the bytes that make the terminal show `frame`.
  void render(const Frame& frame, std::string& out);

  // 00h, FFh and the blank draw alike.
  static constexpr bool blank_glyph(std::uint8_t ch) {
    return ch == ' ' || ch == 0x00 || ch == 0xFF;
  }

  // The bytes that put the terminal's cursor on the console's cursor from anywhere.
  std::string park_sequence(const Frame& frame) const;

  // At the end, after the park with the attributes reset: the cursor on column 1 of a row
  // (the next one when it stands further right) and the rows from there down in the
  // terminal's own colours, so the shell goes on on its own background.
  std::string end_sequence(const Frame& frame) const;

 private:
  struct Shown {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 7;
    bool known = false;
  };

  // Per visible column of a row (0-based): the cell differs from what is shown.
  using RowChanges = std::array<bool, kMaxColumns>;

  void scroll(const Frame& frame, std::string& out);
  bool try_erase_screen(const Frame& frame, std::string& out);
  bool row_unchanged(const Frame& frame, int row) const;
  void draw_row(const Frame& frame, int row, std::string& out);
  void fill_short_gap(const Frame& frame, int row, int column, const RowChanges& changes,
                      std::string& out);
  int try_erase_blanks(const Frame& frame, int row, int column, const RowChanges& changes,
                       std::string& out);
  bool erase_shows_attribute() const;
  bool looks_same(const Cell& cell, const Shown& shown) const {
    if (!shown.known) return false;
    // 0x00, 0xFF and the blank draw alike.
    const bool same_glyph = cell.ch == shown.ch || (blank_glyph(cell.ch) && blank_glyph(shown.ch));
    if (!same_glyph) return false;
    if (mode_ == ColourMode::none)
      return attribute_blinks(cell.attr) == attribute_blinks(shown.attr);
    return cell.attr == shown.attr;
  }
  // Asked of every cell of a changed row: the usual answer, a cell shown as it is, first.
  bool dirty(const Cell& cell, const Shown& shown) const {
    if (!cell.written) return false;
    if (shown.known && shown.ch == cell.ch && shown.attr == cell.attr) return false;
    return !looks_same(cell, shown);
  }
  RowChanges row_changes(const Frame& frame, int row) const;
  void put_cell(int row, int column, const Cell& cell, std::string& out);
  void set_attribute(std::uint8_t attr, std::string& out);
  std::string colour_parameter(int selector, int colour) const;
  void select_line_drawing(bool line_drawing, std::string& out);
  void move_to(int terminal_row, int terminal_column, std::string& out);
  std::string move_bytes(int terminal_row, int terminal_column) const;
  void append_move(int terminal_row, int terminal_column, std::string& out) const;
  bool erase_from_start_is_cheaper(int terminal_row, int last) const;
  void place_cursor(const Frame& frame, std::string& out);
  void cursor_target(const Frame& frame, int& row, int& column) const;
  bool line_feed_moves_down(int terminal_row) const;
  int visible_rows() const;
  int visible_columns(const Frame& frame) const;

  // A terminal position, 1-based.
  struct Place {
    int row;
    int column;
  };

  ColourMode mode_;
  const Charset* charset_;
  bool back_colour_erase_;
  int top_ = 1;
  TerminalSize size_;
  std::array<std::array<Shown, kMaxColumns>, kGridRows> shown_{};
  // What the terminal is believed to be in; nullopt where it is not known.
  std::optional<Place> cursor_;
  std::optional<std::uint8_t> attribute_;     // the PC attribute in force
  bool region_set_ = false;                   // the scroll region is known to be the window's
  std::optional<bool> cursor_shown_ = false;  // the run starts with the cursor hidden
  std::optional<bool> line_drawing_ = false;  // the DEC special-graphics set is in use
};

}  // namespace host
