#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "terminal/terminal_output.h"
#include "text/charset.h"

namespace {

using host::ColourMode;
using host::Frame;
using host::ScreenGrid;
using host::TerminalRenderer;

Frame frame_of(const ScreenGrid& grid, int row = 1, int column = 1, bool visible = false,
               int scrolls = 0) {
  return Frame{grid, row, column, visible, scrolls, false};
}

void put(ScreenGrid& grid, int row, int column, std::string_view text, std::uint8_t attr = 7) {
  for (char c : text) grid.at(row, column++) = host::Cell{static_cast<std::uint8_t>(c), attr, true};
}

std::string render(TerminalRenderer& renderer, const Frame& frame) {
  std::string out;
  renderer.render(frame, out);
  return out;
}

// The bytes with every CSI sequence (ESC [ parameters final-letter) taken out.
std::string without_csi(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[i]))) ++i;
      continue;
    }
    text += bytes[i];
  }
  return text;
}

TerminalRenderer renderer_on(int rows, int columns, int top = 1,
                             ColourMode mode = ColourMode::ansi16) {
  TerminalRenderer renderer(mode);
  renderer.set_layout(top, {rows, columns});
  return renderer;
}

TEST(TerminalOutput, EveryByteIsDrawnAsItsGlyphAndNeverAsAControl) {
  ScreenGrid grid;
  for (int byte = 0; byte < 256; ++byte) {
    grid.at(1 + byte / 64, 1 + byte % 64) = host::Cell{static_cast<std::uint8_t>(byte), 7, true};
  }
  TerminalRenderer renderer = renderer_on(25, 80);
  const std::string text = without_csi(render(renderer, frame_of(grid)));
  std::string expected;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte > 0 && byte % 64 == 0) expected += "\r\n";
    expected += host::cp437_glyph(static_cast<std::uint8_t>(byte));
  }
  EXPECT_EQ(text, expected);
  std::string glyphs_only = expected;
  std::erase(glyphs_only, '\r');
  std::erase(glyphs_only, '\n');
  for (unsigned char c : glyphs_only) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
}

// A terminal in a Latin-1 locale: rules through DEC special graphics, switched only where
// the kind of glyph changes and given back after forget(), and letters in Latin-1.
TEST(TerminalOutput, LinesGoThroughDecGraphicsOnATerminalThatIsNotUtf8) {
  const host::Charset latin1("ISO-8859-1");
  TerminalRenderer renderer(ColourMode::ansi16, latin1);
  renderer.set_layout(1, {25, 80});
  ScreenGrid grid;
  put(grid, 1, 1,
      "\xcd\xcd\xc4"
      "Caf\x82\xba");
  EXPECT_EQ(without_csi(render(renderer, frame_of(grid))),
            "\x1b(0qqq\x1b(B"
            "Caf\xe9\x1b(0x");
  put(grid, 1, 9, "\xcd");
  EXPECT_EQ(without_csi(render(renderer, frame_of(grid))), "q");  // still in the DEC set
  renderer.forget();
  const std::string again = without_csi(render(renderer, frame_of(grid)));
  EXPECT_EQ(again.substr(0, 3), "\x1b(0") << "after forget the set is not assumed";
}

TEST(TerminalOutput, TypingAKeyCostsItsOneByteAndErasingThree) {
  ScreenGrid grid;
  put(grid, 6, 1, "1>");
  TerminalRenderer renderer = renderer_on(25, 80);
  render(renderer, frame_of(grid, 6, 3, true));

  put(grid, 6, 3, "x");
  EXPECT_EQ(render(renderer, frame_of(grid, 6, 4, true)), "x");
  put(grid, 6, 4, "y");
  EXPECT_EQ(render(renderer, frame_of(grid, 6, 5, true)), "y");
  put(grid, 6, 4, " ");
  EXPECT_EQ(render(renderer, frame_of(grid, 6, 4, true)), "\b \b");
}

// Esc on a typed line that fits its row: the cursor goes back and the cells are erased,
// never past the grid, whatever the length; short lines may write their blanks instead.
TEST(TerminalOutput, EscOnATypedLineIsCursorBackAndErase) {
  const struct {
    int columns, grid_width, typed;
    std::string bytes;  // empty: only the bound is checked
  } cases[] = {
      {80, 80, 59, "\x1b[59D\x1b[59X"},
      {80, 80, 77, "\x1b[77D\x1b[77X"},
      {120, 80, 59, "\x1b[59D\x1b[59X"},
      {80, 40, 37, "\x1b[37D\x1b[37X"},
      {80, 80, 1, ""},
      {80, 80, 5, ""},
      {80, 80, 6, ""},
  };
  for (const auto& c : cases) {
    ScreenGrid grid;
    grid.width = c.grid_width;
    put(grid, 6, 1, "1>");
    TerminalRenderer renderer = renderer_on(25, c.columns);
    render(renderer, frame_of(grid, 6, 3, true));
    put(grid, 6, 3, std::string(static_cast<std::size_t>(c.typed), 'x'), 14);
    render(renderer, frame_of(grid, 6, 3 + c.typed, true));

    put(grid, 6, 3, std::string(static_cast<std::size_t>(c.typed), ' '), 14);
    const std::string out = render(renderer, frame_of(grid, 6, 3, true));
    EXPECT_LE(out.size(), 16u) << c.typed << " typed: " << out;
    if (!c.bytes.empty()) {
      EXPECT_EQ(out, c.bytes) << c.typed << " typed";
    }
    EXPECT_EQ(render(renderer, frame_of(grid, 6, 3, true)), "") << c.typed << " typed";
  }
}

// Between two changed cells, up to three unchanged ones in the attribute in force are
// written over, as cheaper than a jump; a longer gap, or one with a cell in another
// attribute or never written, is jumped.
TEST(TerminalOutput, ShortGapsAreWrittenOverAndOthersJumped) {
  const struct {
    int gap;              // unchanged cells between the two changed ones
    int other_attribute;  // 0, or the gap's column holding a cell in another attribute
    int unwritten;        // 0, or the gap's column left unwritten
    std::string bytes;
  } cases[] = {
      {1, 0, 0, "\rXbY"},       {3, 0, 0, "\rXbcdY"},     {4, 0, 0, "\rX\x1b[4CY"},
      {2, 3, 0, "\rX\x1b[2CY"}, {2, 0, 3, "\rX\x1b[2CY"},
  };
  for (const auto& c : cases) {
    ScreenGrid grid;
    put(grid, 6, 1, "abcdefghij");
    if (c.other_attribute) put(grid, 6, c.other_attribute, "c", 14);
    if (c.unwritten) grid.at(6, c.unwritten).written = false;
    TerminalRenderer renderer = renderer_on(25, 80);
    render(renderer, frame_of(grid, 6, 11));
    put(grid, 6, 1, "X");
    put(grid, 6, 2 + c.gap, "Y");
    EXPECT_EQ(render(renderer, frame_of(grid, 6, 11)), c.bytes) << "gap " << c.gap;
  }
}

TEST(TerminalOutput, NothingIsSentWhenNothingChanged) {
  ScreenGrid grid;
  put(grid, 1, 1, "same");
  TerminalRenderer renderer = renderer_on(25, 80);
  render(renderer, frame_of(grid, 2, 1));
  EXPECT_EQ(render(renderer, frame_of(grid, 2, 1)), "");
}

TEST(TerminalOutput, CellsTheProgramNeverWroteAreNotTouched) {
  ScreenGrid grid;
  TerminalRenderer renderer = renderer_on(25, 80);
  EXPECT_EQ(render(renderer, frame_of(grid)), "");
}

TEST(TerminalOutput, ScrollingUsesTheScrollRegionAndMovesWhatIsShown) {
  ScreenGrid grid;
  for (int row = 1; row <= 24; ++row) put(grid, row, 1, "row" + std::to_string(row));
  TerminalRenderer renderer = renderer_on(40, 120, 16);
  render(renderer, frame_of(grid));

  // The model scrolled once: rows move up, row 24 is blank.
  std::move(grid.rows.begin() + 1, grid.rows.begin() + 24, grid.rows.begin());
  grid.rows[23].fill(host::Cell{' ', 7, true});
  const std::string out = render(renderer, frame_of(grid, 24, 1, false, 1));
  // The new row comes in blank in the row's colours across the whole width, as at 80
  // columns: nothing is left to draw.
  EXPECT_EQ(out, "\x1b[1;39r\x1b[39H\n");
  EXPECT_EQ(render(renderer, frame_of(grid, 24, 1)), "");
}

TEST(TerminalOutput, OnATerminalAsWideAsTheGridTheScrolledRowTakesTheGridColours) {
  ScreenGrid grid;
  put(grid, 24, 1, "x");
  TerminalRenderer renderer = renderer_on(25, 80);
  render(renderer, frame_of(grid));
  grid.rows[22] = grid.rows[23];
  grid.rows[23].fill(host::Cell{' ', 7, true});
  EXPECT_EQ(render(renderer, frame_of(grid, 24, 1, false, 1)), "\x1b[1;24r\x1b[24H\n");
}

TEST(TerminalOutput, ColoursMapFromPcNumbers) {
  struct Case {
    ColourMode mode;
    std::uint8_t attr;
    const char* sgr;
  };
  const Case cases[] = {
      {ColourMode::ansi16, 0x01, "\x1b[0;34;40m"},
      {ColourMode::ansi16, 0x0E, "\x1b[0;93;40m"},
      {ColourMode::ansi16, 0x47, "\x1b[0;37;41m"},
      {ColourMode::ansi16, 0x8F, "\x1b[0;97;40;5m"},
      {ColourMode::truecolor, 0x06, "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},
      {ColourMode::none, 0x0C, "\x1b[0m"},
      {ColourMode::none, 0x8C, "\x1b[0;5m"},
  };
  for (const Case& c : cases) {
    ScreenGrid grid;
    put(grid, 1, 1, "a", c.attr);
    TerminalRenderer renderer = renderer_on(25, 80, 1, c.mode);
    const std::string out = render(renderer, frame_of(grid, 1, 2));
    EXPECT_NE(out.find(std::string(c.sgr) + "a"), std::string::npos) << int(c.attr);
  }
}

TEST(TerminalOutput, OnlyChangedAttributePartsAreSent) {
  ScreenGrid grid;
  put(grid, 1, 1, "a", 0x0A);
  put(grid, 1, 2, "b", 0x0B);
  put(grid, 1, 3, "c", 0x8B);
  put(grid, 1, 4, "d", 0x0B);
  TerminalRenderer renderer = renderer_on(25, 80);
  EXPECT_EQ(render(renderer, frame_of(grid, 1, 5)),
            "\x1b[1H\x1b[0;92;40ma\x1b[96mb\x1b[5mc\x1b[25md");
}

TEST(TerminalOutput, ClearingAFullTerminalIsOneErase) {
  ScreenGrid grid;
  for (auto& row : grid.rows) row.fill(host::Cell{' ', 7, true});
  TerminalRenderer renderer = renderer_on(25, 80);
  EXPECT_EQ(render(renderer, frame_of(grid)), "\x1b[0;37;40m\x1b[1H\x1b[J");
}

// A clear erases the grid's rows across the terminal's whole width: one erase down from
// the grid's top row where the grid ends on the terminal's last row, else a line feed and
// one erase to the row's end a row, the rows below the grid left alone.
TEST(TerminalOutput, OnAWiderOrTallerTerminalAClearErasesTheGridsRowsAcross) {
  const struct {
    int rows, columns, top;
    std::string first, each;
  } cases[] = {
      {40, 120, 16, "\x1b[0;37;40m\x1b[16H\x1b[J", ""},
      {60, 200, 36, "\x1b[0;37;40m\x1b[36H\x1b[J", ""},
      {40, 80, 1, "\x1b[0;37;40m\x1b[1H\x1b[K", "\n\x1b[K"},
      {50, 132, 1, "\x1b[0;37;40m\x1b[1H\x1b[K", "\n\x1b[K"},
  };
  for (const auto& c : cases) {
    ScreenGrid grid;
    for (auto& row : grid.rows) row.fill(host::Cell{' ', 7, true});
    TerminalRenderer renderer = renderer_on(c.rows, c.columns, c.top);
    std::string expected = c.first;
    for (int row = 2; row <= 25; ++row) expected += c.each;
    EXPECT_EQ(render(renderer, frame_of(grid, 1, 1)), expected) << c.rows << "x" << c.columns;
  }
}

TEST(TerminalOutput, FortyColumnGridStopsAtColumn40) {
  ScreenGrid grid;
  grid.width = 40;
  put(grid, 1, 1, std::string(40, 'z'));
  TerminalRenderer renderer = renderer_on(25, 60);
  const std::string out = without_csi(render(renderer, frame_of(grid, 2, 1)));
  EXPECT_EQ(out, std::string(40, 'z'));
}

TEST(TerminalOutput, Row25IsNotDrawnOnA24RowTerminal) {
  ScreenGrid grid;
  put(grid, 25, 1, "hidden");
  TerminalRenderer renderer = renderer_on(24, 80);
  EXPECT_EQ(without_csi(render(renderer, frame_of(grid))), "");
}

TEST(TerminalOutput, ForgetDrawsEverythingAgain) {
  ScreenGrid grid;
  put(grid, 3, 5, "again");
  TerminalRenderer renderer = renderer_on(25, 80);
  render(renderer, frame_of(grid));
  renderer.forget();
  EXPECT_EQ(without_csi(render(renderer, frame_of(grid))), "again");
}

TEST(TerminalOutput, GridLiesOnThe25RowsEndingAtTheCursor) {
  EXPECT_EQ(host::grid_top_for_cursor(1), 1);
  EXPECT_EQ(host::grid_top_for_cursor(25), 1);
  EXPECT_EQ(host::grid_top_for_cursor(40), 16);
}

}  // namespace

namespace {

TEST(TerminalOutput, SynchronizedFramesAreBracketedAndEmptyOnesSendNothing) {
  ScreenGrid grid;
  put(grid, 2, 1, "snow");
  TerminalRenderer renderer = renderer_on(25, 80);
  std::string out;
  renderer.render(Frame{grid, 3, 1, false, 0, true}, out);
  EXPECT_TRUE(out.starts_with("\x1b[?2026h")) << out;
  EXPECT_TRUE(out.ends_with("\x1b[?2026l")) << out;
  out.clear();
  renderer.render(Frame{grid, 3, 1, false, 0, true}, out);
  EXPECT_EQ(out, "");
}

}  // namespace

namespace {

// The way out after the park: a fresh row when the cursor is not at column 1, then the rows
// from there down in the terminal's colours, with one erase.
TEST(TerminalOutput, TheEndGoesToAFreshRowAndGivesTheRowsBelowBack) {
  const struct {
    int rows, columns, top, cursor_row, cursor_column;
    std::string bytes;
  } cases[] = {
      {25, 80, 1, 11, 4, "\r\n\x1b[J"},  // Ctrl-C at " 2>"
      {25, 80, 1, 20, 1, "\x1b[J"},      // after a line end
      {25, 80, 1, 25, 7, "\r\n\x1b[J"},  // the last row: the line end scrolls
      {24, 80, 1, 25, 1, "\x1b[J"},      // row 25 lies below a 24-row terminal
      {50, 132, 26, 19, 1, "\x1b[J"},    // a wide terminal, the grid at the bottom
      {40, 80, 1, 23, 1, "\x1b[J"},      // the grid at the top of a taller terminal
      {40, 80, 1, 25, 3, "\r\n"},        // the fresh row is below the grid
  };
  for (const auto& c : cases) {
    ScreenGrid grid;
    TerminalRenderer renderer = renderer_on(c.rows, c.columns, c.top);
    EXPECT_EQ(renderer.end_sequence(frame_of(grid, c.cursor_row, c.cursor_column)), c.bytes)
        << c.rows << "x" << c.columns << " at " << c.cursor_row << "," << c.cursor_column;
  }
}

// Without back-colour erase an erase shows the terminal's own background: coloured blanks
// are written as blanks, a scrolled-in row is painted, and with no colour at all the erase
// is right again and costs as little as with it.
TEST(TerminalOutput, WithoutBackColourEraseBlanksArePaintedInTheirColours) {
  ScreenGrid grid;
  for (auto& row : grid.rows) row.fill(host::Cell{' ', 7, true});
  TerminalRenderer renderer(ColourMode::ansi16, host::utf8_charset(), false);
  renderer.set_layout(1, {25, 80});
  const std::string cleared = render(renderer, frame_of(grid));
  EXPECT_EQ(cleared.find_first_of("JKX"), std::string::npos) << cleared;
  std::string blank_rows;
  for (int row = 1; row <= 25; ++row) blank_rows += std::string(80, ' ') + (row < 25 ? "\r\n" : "");
  EXPECT_EQ(without_csi(cleared), blank_rows);

  put(grid, 24, 1, "x");
  render(renderer, frame_of(grid));
  grid.rows[22] = grid.rows[23];
  grid.rows[23].fill(host::Cell{' ', 7, true});
  const std::string scrolled = render(renderer, frame_of(grid, 24, 1, false, 1));
  EXPECT_EQ(without_csi(scrolled), "\n" + std::string(80, ' ')) << scrolled;

  ScreenGrid blank;
  for (auto& row : blank.rows) row.fill(host::Cell{' ', 7, true});
  TerminalRenderer plain(ColourMode::none, host::utf8_charset(), false);
  plain.set_layout(1, {25, 80});
  EXPECT_EQ(render(plain, frame_of(blank)), "\x1b[0m\x1b[1H\x1b[J");
}

// Without back-colour erase on a wider terminal a clear still erases the grid's rows across
// (the shell's text past the grid goes, in the terminal's own colours), and the grid's
// blanks are then painted in their colours.
TEST(TerminalOutput, WithoutBackColourEraseAWideClearErasesAcrossThenPaints) {
  ScreenGrid grid;
  for (auto& row : grid.rows) row.fill(host::Cell{' ', 7, true});
  TerminalRenderer renderer(ColourMode::ansi16, host::utf8_charset(), false);
  renderer.set_layout(26, {50, 132});
  const std::string cleared = render(renderer, frame_of(grid));
  ASSERT_EQ(cleared.rfind("\x1b[0m\x1b[26H\x1b[J", 0), 0u) << cleared;
  std::string blank_rows;
  for (int row = 1; row <= 25; ++row) blank_rows += std::string(80, ' ') + (row < 25 ? "\r\n" : "");
  EXPECT_EQ(without_csi(cleared.substr(12)), blank_rows);
  EXPECT_NE(cleared.find("\x1b[0;37;40m"), std::string::npos);
}

}  // namespace

namespace {

// The end gives the cursor's colour back as the terminal reported it; without an answer,
// the text colour that COLORFGBG names (what rxvt draws an unset cursor in) and the reset,
// always with its parameter's separator (mlterm swallows what follows a bare OSC 112).
TEST(CursorColour, GivenBackAsReportedElseTheTextColourAndTheReset) {
  using host::ColourMode;
  const struct {
    std::string reported;
    const char* colorfgbg;
    std::string restore;
  } cases[] = {
      {"rgb:1234/5678/9abc", "0;default;15", "\x1b]12;rgb:1234/5678/9abc\a"},
      {"", nullptr, "\x1b]112;\a"},
      {"", "0;default;15", "\x1b]12;0\a\x1b]112;\a"},
      {"", "15;0", "\x1b]12;15\a\x1b]112;\a"},
      {"", "07;0", "\x1b]12;7\a\x1b]112;\a"},
      {"", "default;0", "\x1b]112;\a"},
      {"", "16;0", "\x1b]112;\a"},
      {"", "0", "\x1b]112;\a"},
      {"", ";0", "\x1b]112;\a"},
      {"", "1\x1b;0", "\x1b]112;\a"},
  };
  for (const auto& c : cases) {
    const std::string text = host::text_colour_from_colorfgbg(c.colorfgbg);
    EXPECT_EQ(host::cursor_colour_reset(ColourMode::ansi16, c.reported, text), c.restore)
        << c.reported << " / " << (c.colorfgbg ? c.colorfgbg : "unset");
  }
  EXPECT_EQ(host::cursor_colour_reset(ColourMode::none, "rgb:1234/5678/9abc", "0"), "");
}

}  // namespace
