#include <gtest/gtest.h>

#include <string>

#include "console/editable_line.h"
#include "gzedit/editor_screen.h"

namespace {

std::string row_text(const gzedit::EditorScreen& screen, int row) {
  std::string text;
  for (int column = 1; column <= host::kMaxColumns; ++column) {
    text += static_cast<char>(screen.grid().at(row, column).ch);
  }
  return text;
}

// Wherever the cursor goes in a line of any length, the row shows the bytes around it in
// their places and the cursor stays on the row, after its prompt; the view moves only when
// the cursor would leave it.
TEST(EditorScreen, TheCursorAlwaysShowsWithTheBytesAroundIt) {
  for (const std::size_t index : {std::size_t{0}, std::size_t{10}}) {
    const int prompt = index == 0 ? 2 : 3;
    for (const std::size_t length : {0, 1, 76, 77, 78, 79, 200, 255}) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
      gzedit::EditorScreen screen("Board NewsLetter", "FILE");
      console::EditableLine line(text);
      line.move_home();
      // Right to the end, then Left back to the start: every position from both sides.
      for (int pass = 0; pass < 2; ++pass) {
        for (;;) {
          screen.show_line(index, line);
          const int column = screen.cursor_column(index, line);
          ASSERT_GT(column, prompt) << length;
          ASSERT_LE(column, host::kMaxColumns) << length;
          const std::string row = row_text(screen, screen.cursor_row(index));
          if (line.cursor() < length) {
            ASSERT_EQ(row[column - 1], text[line.cursor()]);
          }
          if (line.cursor() > 0 && column > prompt + 1) {
            ASSERT_EQ(row[column - 2], text[line.cursor() - 1]);
          }
          ASSERT_EQ(screen.position_under(index, column), line.cursor());
          if (!(pass == 0 ? line.move_right() : line.move_left())) break;
        }
      }
      const std::string row = row_text(screen, screen.cursor_row(index));
      EXPECT_EQ(row.substr(0, prompt), index == 0 ? "1>" : "10>");  // back at the start
    }
  }
}

TEST(EditorScreen, AMovedViewIsMarkedAndMovesByAQuarterRow) {
  gzedit::EditorScreen screen("Board NewsLetter", "FILE");
  console::EditableLine line(std::string(255, 'x'));  // the cursor at the end
  screen.show_line(1, line);
  const std::string row = row_text(screen, 10);
  EXPECT_EQ(row.substr(0, 3), " 1\xAE");
  const int at_end = screen.cursor_column(1, line);
  line.move_home();
  screen.show_line(1, line);
  EXPECT_EQ(row_text(screen, 10).substr(0, 3), " 1>");
  EXPECT_LT(at_end, host::kMaxColumns - 10);  // a quarter row left free past the end
}

}  // namespace
