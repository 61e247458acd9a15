#include <gtest/gtest.h>

#include <string>

#include "console/text_console.h"
#include "terminal/signals.h"
#include "tests/unit/support/memory_device.h"

namespace {

using console::ProgramCounter;
using console::TextConsole;
using testing_support::MemoryDevice;

// Call site for calls whose error position is not checked; the test that does check it passes its
// own value.
constexpr ProgramCounter kPc{42};

// Trailing blanks are dropped, so a blanked row and an untouched one both read as "". Tests that
// must tell them apart look at the cell's written flag.
std::string row_text(const TextConsole& console, int row) {
  std::string text;
  const auto& state = console.state();
  for (int column = 1; column <= state.width; ++column) text += state.grid.at(row, column).ch;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct Cursor {
  int row;
  int column;
};

Cursor cursor_of(const TextConsole& console) {
  return {console.state().cursor_row, console.state().cursor_column};
}

// Runs an operation that must raise a run-time error and returns its code.
template <typename Operation>
int error_code_of(Operation operation) {
  // Only RuntimeError is turned into a code. Anything else, such as ProgramEnd, passes through and
  // fails the test.
  try {
    operation();
  } catch (const console::RuntimeError& error) {
    return error.code;
  }
  return 0;
}

class ConsoleTest : public ::testing::Test {
 protected:
  // A request left pending by one test would end the next test's first print_text with ProgramEnd.
  void TearDown() override { host::take_break_request(); }
  // Declared before the console, which is constructed on it and must be destroyed first.
  MemoryDevice device;
  TextConsole console{device, false};
};

TEST_F(ConsoleTest, FitRuleDecidesWhereATextStarts) {
  struct Case {
    const char* name;
    int column;
    int length;
    Cursor first_cell;
    Cursor after;
  };
  // With 80 columns, 10 characters from column 71 end in column 80 and fit; from column 72 they
  // would need column 81, so the whole text moves down. A text of 100 can fit on no row, so it
  // starts at once: 9 cells on row 5, 80 on row 6, 11 on row 7, leaving the cursor at column 12.
  const Case cases[] = {
      {"exact fit stays on the row", 71, 10, {5, 71}, {6, 1}},
      {"one over starts the next row", 72, 10, {6, 1}, {6, 11}},
      {"longer than a row starts at the cursor", 72, 100, {5, 72}, {7, 12}},
      {"empty text changes nothing", 72, 0, {5, 72}, {5, 72}},
      {"a whole row from column 1", 1, 80, {5, 1}, {6, 1}},
      {"a whole row past column 1 starts the next row", 2, 80, {6, 1}, {7, 1}},
  };
  for (const Case& c : cases) {
    // Shadows the fixture's pair so that each case starts on an unwritten grid.
    MemoryDevice device;
    TextConsole console(device, false);
    console.locate(5, c.column, kPc);
    console.print_text(std::string(static_cast<std::size_t>(c.length), 'x'));
    const Cursor after = cursor_of(console);
    EXPECT_EQ(after.row, c.after.row) << c.name;
    EXPECT_EQ(after.column, c.after.column) << c.name;
    if (c.length > 0) {
      EXPECT_EQ(console.state().grid.at(c.first_cell.row, c.first_cell.column).ch, 'x') << c.name;
      // The cell to the left must be untouched, which shows the text began no earlier; column 1
      // has no such neighbour.
      if (c.column > 1) {
        EXPECT_FALSE(console.state().grid.at(5, c.column - 1).written) << c.name;
      }
    }
  }
}

// Column 0 on row 24 marks a wrap that is still owed. end_line first pays it with one scroll, then
// makes its own, so "above" climbs from row 23 to 21 and the digits from 24 to 22.
TEST_F(ConsoleTest, TextEndingInLastCellOfRow24LeavesTheWrapPendingAndEndLineScrollsTwice) {
  console.locate(23, 1, kPc);
  console.print_text("above");
  console.locate(24, 71, kPc);
  console.print_text("0123456789");
  EXPECT_EQ(cursor_of(console).row, 24);
  EXPECT_EQ(cursor_of(console).column, 0);
  EXPECT_EQ(device.scrolls, 0);
  EXPECT_EQ(row_text(console, 23), "above");

  console.end_line();
  EXPECT_EQ(device.scrolls, 2);
  EXPECT_EQ(row_text(console, 21), "above");
  EXPECT_EQ(row_text(console, 22).substr(70), "0123456789");
  EXPECT_EQ(row_text(console, 23), "");
  EXPECT_EQ(cursor_of(console).row, 24);
  EXPECT_EQ(cursor_of(console).column, 1);
}

TEST_F(ConsoleTest, PendingWrapScrollsBeforeTheNextCharacter) {
  console.locate(24, 80, kPc);
  console.print_text("a");
  EXPECT_EQ(device.scrolls, 0);
  console.print_text("b");
  EXPECT_EQ(device.scrolls, 1);
  EXPECT_EQ(row_text(console, 23).back(), 'a');
  EXPECT_EQ(row_text(console, 24), "b");
}

TEST_F(ConsoleTest, Row25NeverScrolls) {
  console.locate(1, 1, kPc);
  console.print_text("top");
  console.locate(25, 1, kPc);
  console.print_text("bottom");
  console.end_line();
  EXPECT_EQ(row_text(console, 25), "bottom");
  EXPECT_EQ(cursor_of(console).row, 24);
  EXPECT_EQ(device.scrolls, 1);
  EXPECT_EQ(row_text(console, 1), "");

  // A wrap from row 25 goes to row 24 the same way.
  console.locate(25, 79, kPc);
  // Columns 79 and 80 take "x" and "y"; "z" wraps up to row 24, not down.
  console.raw_write("xyz");
  EXPECT_EQ(row_text(console, 25), "bottom" + std::string(72, ' ') + "xy");
  EXPECT_EQ(row_text(console, 24), "z");
}

TEST(ConsoleStart, OnRow25TheWindowScrollsAndOutputStartsOnRow24) {
  MemoryDevice device({80, 25, 7});
  TextConsole console(device, false);
  EXPECT_EQ(device.scrolls, 1);
  EXPECT_EQ(cursor_of(console).row, 24);
  EXPECT_EQ(cursor_of(console).column, 1);
  EXPECT_FALSE(console.state().grid.at(25, 1).written);  // row 25 keeps what it showed
  EXPECT_TRUE(console.state().grid.at(24, 1).written);   // row 24 was blanked
}

TEST(ConsoleStart, StartsAtTheCursorItFinds) {
  MemoryDevice device({40, 12, 5});
  TextConsole console(device, false);
  EXPECT_EQ(cursor_of(console).row, 12);
  EXPECT_EQ(cursor_of(console).column, 5);
  EXPECT_EQ(console.state().attribute, 7);
  EXPECT_EQ(device.scrolls, 0);
}

TEST_F(ConsoleTest, LocateChecksItsBounds) {
  struct Case {
    int row;
    int column;
    int code;
  };
  const Case cases[] = {{0, 1, 5},  {26, 1, 5},  {1, 0, 5}, {1, 81, 5},
                        {-1, 5, 5}, {25, 80, 0}, {1, 1, 0}};
  for (const Case& c : cases) {
    // A known starting point, so a refused locate can be seen to leave the cursor where it was.
    console.locate(3, 3, kPc);
    EXPECT_EQ(error_code_of([&] { console.locate(c.row, c.column, kPc); }), c.code)
        << c.row << "," << c.column;
    const Cursor expected = c.code ? Cursor{3, 3} : Cursor{c.row, c.column};
    EXPECT_EQ(cursor_of(console).row, expected.row);
    EXPECT_EQ(cursor_of(console).column, expected.column);
  }
}

TEST(ConsoleLocate, FortyColumnModeRefusesColumn41) {
  MemoryDevice device({40, 1, 1});
  TextConsole console(device, false);
  EXPECT_EQ(error_code_of([&] { console.locate(1, 41, kPc); }), 5);
  EXPECT_EQ(error_code_of([&] { console.locate(1, 40, kPc); }), 0);
}

// Colours 16 to 31 set the top bit over the low four: 31 is 16 + 15, giving 0x8F. Refused values
// leave 0x0C, the attribute set by colour 12 before each case.
TEST_F(ConsoleTest, SetForegroundTakesBlinkingColoursAndRefusesTheRest) {
  struct Case {
    int colour;
    int code;
    std::uint8_t attribute;
  };
  const Case cases[] = {{14, 0, 0x0E}, {31, 0, 0x8F}, {16, 0, 0x80},
                        {0, 0, 0x00},  {32, 5, 0x0C}, {-1, 5, 0x0C}};
  for (const Case& c : cases) {
    console.set_foreground(12, kPc);
    EXPECT_EQ(error_code_of([&] { console.set_foreground(c.colour, kPc); }), c.code) << c.colour;
    EXPECT_EQ(console.state().attribute, c.attribute) << c.colour;
  }
}

TEST_F(ConsoleTest, RuntimeErrorCarriesTheCallSite) {
  try {
    console.set_foreground(99, ProgramCounter{1234});
    // Reached only if nothing was thrown; without it the test would pass on a missing error.
    FAIL();
  } catch (const console::RuntimeError& error) {
    EXPECT_EQ(error.pc.value, 1234u);
  }
}

TEST_F(ConsoleTest, ClearScreenFillsEveryRowWithTheAttribute) {
  console.set_foreground(30, kPc);  // yellow, blinking
  console.locate(10, 10, kPc);
  console.clear_screen();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const host::Cell& cell = console.state().grid.at(row, column);
      // ASSERT stops at the first wrong cell instead of reporting up to 2000 of them.
      ASSERT_EQ(cell, (host::Cell{' ', 0x8E, true})) << row << "," << column;
    }
  }
  EXPECT_EQ(cursor_of(console).row, 1);
  EXPECT_EQ(cursor_of(console).column, 1);
  EXPECT_EQ(device.scrolls, 0);
}

TEST_F(ConsoleTest, ScrollingBlanksRow24InTheCurrentColours) {
  console.set_foreground(10, kPc);
  console.locate(24, 1, kPc);
  console.print_text("last");
  console.end_line();
  EXPECT_EQ(row_text(console, 23), "last");
  EXPECT_EQ(console.state().grid.at(24, 1), (host::Cell{' ', 0x0A, true}));
}

TEST_F(ConsoleTest, PrintTextActsOnABreakBeforeWriting) {
  host::request_break();
  EXPECT_THROW(console.print_text("never"), console::ProgramEnd);
  EXPECT_FALSE(console.state().grid.at(1, 1).written);
  EXPECT_EQ(device.discards, 1);
}

// Four characters from column 78 do not fit, yet three stay on row 1, where print_text would have
// moved them all. The request must still be pending afterwards.
TEST_F(ConsoleTest, RawWriteIgnoresABreakAndTheFitRule) {
  host::request_break();
  console.locate(1, 78, kPc);
  console.raw_write("abcd");
  EXPECT_EQ(row_text(console, 1).substr(77), "abc");
  EXPECT_EQ(row_text(console, 2), "d");
  EXPECT_TRUE(host::take_break_request());
}

TEST_F(ConsoleTest, BeepRingsTheBell) {
  console.beep();
  EXPECT_EQ(device.bells, 1);
}

}  // namespace

namespace {

TEST(ConsoleChild, WhatTheChildWroteShowsUntilTheProgramWritesThere) {
  testing_support::MemoryDevice device;
  console::TextConsole console(device, false);
  console.clear_screen();
  console.print_text("before");
  console.end_line();
  console.yield_screen_to_child_output();
  // Yielding clears the written flag in each cell but not its character, so the model stops
  // claiming the screen until it writes there again.
  for (const auto& row : console.state().grid.rows) {
    for (const host::Cell& cell : row) ASSERT_FALSE(cell.written);
  }
  console.write_error_report("Error 61 at pgm-ctr: 40");
  EXPECT_TRUE(console.state().grid.at(3, 1).written);
  EXPECT_FALSE(console.state().grid.at(1, 1).written);
  EXPECT_EQ(console.state().grid.at(1, 1).ch, 'b');  // the model keeps its cells
}

}  // namespace
