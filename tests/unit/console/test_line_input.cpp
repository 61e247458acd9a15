/*
 * Types keys into a MemoryDevice and lets TextConsole::prompted_input read them, then checks the
 * answer, the screen cells, the cursor and the bell. Keys are queued before the call, because
 * prompted_input returns after Enter. The screen is 80 columns wide and its text scrolls at row
 * 24, which the wrap and erase tests use to work out where each character ends up.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/text_console.h"
#include "terminal/keys.h"
#include "terminal/signals.h"
#include "tests/unit/support/memory_device.h"

namespace {

using console::ProgramCounter;
using console::TextConsole;
using testing_support::MemoryDevice;

constexpr ProgramCounter kPc{1};
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEsc = 27;

// Drops blanks at the end of the row, so blanks typed last can't be seen through it.
std::string row_text(const TextConsole& console, int row) {
  std::string text;
  for (int column = 1; column <= console.state().width; ++column) {
    text += static_cast<char>(console.state().grid.at(row, column).ch);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class LineInputTest : public ::testing::Test {
 protected:
  // A break request is held outside the fixture, so one left over would reach the next test.
  void TearDown() override { host::take_break_request(); }

  std::string answer_for(std::string_view typed, std::string_view prompt = "1>") {
    device.type(typed);
    device.press(kEnter);
    return console.prompted_input(prompt, false);
  }

  MemoryDevice device;
  TextConsole console{device, false};
};

TEST_F(LineInputTest, TakesOneItemFromTheTypedLine) {
  struct Case {
    std::string typed;
    std::string answer;
  };
  // Blanks, tabs and line feeds before the item are skipped, and blanks after it stay. A comma
  // ends the item unless quotes enclose it; a missing closing quote takes the rest of the line.
  const Case cases[] = {
      {"Y", "Y"},
      {"   y", "y"},
      {"Y  ", "Y  "},
      {"C:, D:", "C:"},
      {",N", ""},
      {"    ", ""},
      {"", ""},
      {"\"a, b\" c", "a, b"},
      {"\"a, b", "a, b"},
      {"\"quoted\"more", "quoted"},
      {"\t\n x y ", "x y "},
      {"Y,N", "Y"},
  };
  for (const Case& c : cases) {
    console.clear_screen();
    EXPECT_EQ(answer_for(c.typed), c.answer) << "typed: " << c.typed;
  }
}

TEST_F(LineInputTest, PromptAndEchoGoWhereTheCursorStandsAndTheLineEndsAfterEnter) {
  console.locate(6, 1, kPc);
  EXPECT_EQ(answer_for("hello"), "hello");
  EXPECT_EQ(row_text(console, 6), "1>hello");
  EXPECT_EQ(console.state().cursor_row, 7);
  EXPECT_EQ(console.state().cursor_column, 1);
  EXPECT_TRUE(device.cursor_was_visible);
  EXPECT_FALSE(device.cursor_visible);
}

TEST_F(LineInputTest, QuestionMarkFormWritesQuestionMarkAndBlank) {
  device.type("n");
  device.press(kEnter);
  EXPECT_EQ(console.prompted_input("Continue (Y/N)", true), "n");
  EXPECT_EQ(row_text(console, 1), "Continue (Y/N)? n");
}

TEST_F(LineInputTest, BackspaceAndLeftArrowEraseAcrossARowEnd) {
  for (const host::KeyStroke erase : {host::KeyStroke{kBackspace, 0}, host::KeyStroke{0, 0x4B}}) {
    console.clear_screen();
    // The prompt takes columns 75 and 76, which leaves four cells for abcd. Seven erases from ten
    // characters leave abc and have to cross back from row 2.
    console.locate(1, 75, kPc);
    device.type("abcdefghij");  // abcd end row 1, efghij start row 2
    for (int i = 0; i < 7; ++i) device.keys.push_back(erase);
    device.press(kEnter);
    EXPECT_EQ(console.prompted_input("1>", false), "abc");
    EXPECT_EQ(row_text(console, 1), std::string(74, ' ') + "1>abc");
    EXPECT_EQ(row_text(console, 2), "");
    EXPECT_EQ(console.line_input().typed_line, "abc");
  }
}

TEST_F(LineInputTest, EscErasesAWrappedTextBackToWhereTypingBegan) {
  console.locate(1, 75, kPc);
  device.type("abcdefghij");
  device.press(kEsc);
  device.type("z");
  device.press(kEnter);
  EXPECT_EQ(console.prompted_input("1>", false), "z");
  EXPECT_EQ(row_text(console, 1), std::string(74, ' ') + "1>z");
  EXPECT_EQ(row_text(console, 2), "");
}

TEST_F(LineInputTest, EraseOnAnEmptyLineIsIgnored) {
  console.locate(3, 1, kPc);
  device.press(kBackspace);
  device.press(kEsc);
  device.press(0, 0x4B);
  EXPECT_EQ(answer_for("ok"), "ok");
  EXPECT_EQ(row_text(console, 3), "1>ok");
}

TEST_F(LineInputTest, TypingPastRow24ScrollsThePromptUpWithTheText) {
  console.locate(24, 1, kPc);
  // Row 24 holds the prompt and 78 characters, the next row the other 12. The wrap scrolls once
  // and Enter once more, so the prompt ends on row 22.
  const std::string typed(90, 'q');
  device.type(typed);
  device.press(kEnter);
  EXPECT_EQ(console.prompted_input("1>", false), typed);
  EXPECT_EQ(row_text(console, 22), "1>" + std::string(78, 'q'));
  EXPECT_EQ(row_text(console, 23), std::string(12, 'q'));
  EXPECT_EQ(console.state().cursor_row, 24);
}

TEST_F(LineInputTest, EraseAtAPendingWrapScrollsFirst) {
  console.locate(24, 1, kPc);
  device.type(std::string(78, 'w'));  // fills row 24 to its last cell
  // With the row full the wrap is still pending. The erase carries it out first, so the text
  // stands on row 23 and Enter needs no second scroll.
  device.press(kBackspace);
  device.press(kEnter);
  EXPECT_EQ(console.prompted_input("1>", false), std::string(77, 'w'));
  EXPECT_EQ(row_text(console, 23), "1>" + std::string(77, 'w'));
  EXPECT_EQ(row_text(console, 24), "");
}

TEST_F(LineInputTest, The256thKeyIsNeitherStoredNorEchoed) {
  console.locate(1, 1, kPc);
  device.type(std::string(255, 'a') + "bc");
  // The b and c found the line full at 255, so this erases the last a and makes room for d: 254 +
  // 1.
  device.press(kBackspace);
  device.type("d");
  device.press(kEnter);
  const std::string answer = console.prompted_input("", false);
  EXPECT_EQ(answer, std::string(254, 'a') + "d");
  EXPECT_EQ(row_text(console, 4), std::string(14, 'a') + "d");  // 240 cells on rows 1-3
  EXPECT_EQ(device.bells, 0);
}

// A typed character that code page 437 lacks (the euro sign) is not taken: a beep, no echo,
// and the line goes on as if it had not been typed.
TEST_F(LineInputTest, ACharacterTheCodePageLacksIsNotTakenButBeeps) {
  console.locate(1, 1, kPc);
  device.type("a");
  device.press(0, host::scan::kLackingCharacter);
  device.type("b");
  device.press(kEnter);
  EXPECT_EQ(console.prompted_input("", false), "ab");
  EXPECT_EQ(row_text(console, 1), "ab");
  EXPECT_EQ(device.bells, 1);
}

TEST_F(LineInputTest, ExtendedKeysAndControlCodesJoinTheLine) {
  device.press(0, 0x48);  // Up arrow
  device.type("\x01\t\x1a");
  device.press(kEnter);
  // The length is given because the string starts with a zero byte, which the Up arrow put there.
  EXPECT_EQ(console.prompted_input("", false), std::string("\0\x01\t\x1a", 4));
  EXPECT_EQ(console.state().grid.at(1, 1).ch, 0);  // drawn as a blank
  // Tab takes one cell and moves to no tab stop, so the fourth key is in column 4.
  EXPECT_EQ(console.state().grid.at(1, 4).ch, 0x1a);
}

TEST_F(LineInputTest, BreakWhileWaitingEndsTheProgram) {
  // No Enter follows, so input is still waiting when the keys run out.
  device.type("partial");
  EXPECT_THROW(console.prompted_input("1>", false), console::ProgramEnd);
}

}  // namespace
