/*
 * Checks the 25-row, 80-column screen by writing text and line ends to a fresh CallerScreen, then
 * reading back its cells and its cursor, both counted from 1. The cases cover the immediate wrap,
 * scrolling and clearing, and which attribute blank cells get. Rows are compared as text without
 * trailing blanks, so colours are checked on single cells.
 */
#include <gtest/gtest.h>

#include <string>

#include "viewer/caller_screen.h"

namespace {

using viewer::CallerScreen;

std::string row_text(const CallerScreen& screen, int row) {
  std::string text;
  for (const host::Cell& cell : screen.grid().rows[row - 1]) text += static_cast<char>(cell.ch);
  // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the result is empty.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(CallerScreen, WrapsAsSoonAsColumn80IsWritten) {
  CallerScreen screen;
  screen.write(std::string(80, 'a'));
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 1);
  screen.new_line();  // the 80-column line's own line end leaves an empty row
  screen.write(std::string(99, 'b') + "Y");
  screen.new_line();
  screen.write("after");
  EXPECT_EQ(row_text(screen, 1), std::string(80, 'a'));
  EXPECT_EQ(row_text(screen, 2), "");
  EXPECT_EQ(row_text(screen, 3), std::string(80, 'b'));
  EXPECT_EQ(row_text(screen, 4), std::string(19, 'b') + "Y");
  EXPECT_EQ(row_text(screen, 5), "after");
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.cursor_column(), 6);
}

TEST(CallerScreen, TheWholeScreenScrollsAtTheBottomInTheCurrentColours) {
  CallerScreen screen;
  for (int line = 1; line <= 30; ++line) {
    screen.write("line " + std::to_string(line));
    screen.new_line();
  }
  screen.set_attribute(0x1E);
  screen.write("last");
  screen.new_line();
  EXPECT_EQ(row_text(screen, 1), "line 8");
  EXPECT_EQ(row_text(screen, 23), "line 30");
  EXPECT_EQ(row_text(screen, 24), "last");
  EXPECT_EQ(screen.grid().at(24, 1).attr, 0x1E);
  // This row scrolled in before set_attribute, so its unwritten last cell keeps 07h; row 25 came
  // in after it.
  EXPECT_EQ(screen.grid().at(23, 80).attr, 0x07);
  EXPECT_EQ(screen.grid().at(25, 80).attr, 0x1E);
  EXPECT_EQ(screen.cursor_row(), 25);
  // A wrap on the bottom row scrolls too.
  screen.write(std::string(85, 'w'));
  EXPECT_EQ(row_text(screen, 24), std::string(80, 'w'));
  EXPECT_EQ(row_text(screen, 25), "wwwww");
  EXPECT_EQ(row_text(screen, 23), "last");
  EXPECT_EQ(screen.cursor_row(), 25);
  EXPECT_EQ(screen.cursor_column(), 6);
}

TEST(CallerScreen, ClearBlanksEveryCellInTheCurrentColoursAndGoesHome) {
  CallerScreen screen;
  screen.write("old text");
  screen.new_line();
  screen.set_attribute(0x9F);
  screen.clear();
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
  for (const auto& row : screen.grid().rows) {
    for (const host::Cell& cell : row) {
      ASSERT_EQ(cell, (host::Cell{' ', 0x9F, true}));
    }
  }
}

}  // namespace
