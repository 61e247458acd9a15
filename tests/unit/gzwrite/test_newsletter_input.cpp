/*
 * Feeds raw bytes to NewsletterInput and checks the heading and body lines it makes of them, or
 * the line at which it gives up. Bytes go in through add, whole or in pieces, and finish closes a
 * last line that has no end; text() or problem() then holds the outcome. A bad byte or an overlong
 * line is reported by add itself, before finish.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gzwrite/newsletter_input.h"

namespace {

using gzwrite::NewsletterInput;

// The lines an input gives, fed whole and fed one byte at a time, which must agree.
std::vector<std::string> lines_of(const std::string& input, bool byte_by_byte) {
  NewsletterInput reader(host::utf8_charset());
  if (byte_by_byte) {
    for (const char c : input) reader.add(std::string_view(&c, 1));
  } else {
    reader.add(input);
  }
  reader.finish();
  EXPECT_FALSE(reader.problem()) << reader.problem()->message;
  std::vector<std::string> lines = {reader.text().heading};
  for (const std::string& line : reader.text().body_lines) lines.push_back(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TEST(NewsletterInput, LinesEndInLfOrCrLfAndTheLastMayLackItsEnd) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"\n\nthird\n", {"", "", "third"}},
      {"heading\r\nbody\r\n", {"heading", "body"}},
      {"heading\nno end", {"heading", "no end"}},
      {"heading\r", {"heading"}},
      {" \"a, b\" c \n", {" \"a, b\" c "}},
      {"caf\xC3\xA9\n", {"caf\x82"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines_of(c.input, false), c.lines) << c.input;
    EXPECT_EQ(lines_of(c.input, true), c.lines) << c.input;
  }
}

TEST(NewsletterInput, StopsAtTheFirstLineThatMakesNoBulletin) {
  struct Case {
    std::string input;
    std::size_t line;
  };
  const std::vector<Case> cases = {
      {std::string(11, '\n') + "twelfth", 12},
      {"ok\n" + std::string(256, 'x') + "\n" + "\x01\n", 2},
      {"ok\na\rb\n" + std::string(300, 'x'), 2},
      {"ok\nCaf\xE9\n", 2},                 // Latin-1, not UTF-8
      {"ok\nok\n\xE2\x82\xAC\xE2\x82", 3},  // the last character cut off
  };
  for (const Case& c : cases) {
    NewsletterInput reader(host::utf8_charset());
    reader.add(c.input);
    reader.finish();
    ASSERT_TRUE(reader.problem()) << c.input;
    EXPECT_EQ(reader.problem()->line, c.line) << c.input;
  }
}

// A byte not valid in the input's set is told by its value and column, and the set named.
TEST(NewsletterInput, AByteNotValidInTheInputsSetIsNamed) {
  NewsletterInput reader(host::utf8_charset());
  reader.add("heading\n  caf\xE9\n");
  ASSERT_TRUE(reader.problem());
  EXPECT_EQ(reader.problem()->line, 2u);
  EXPECT_EQ(reader.problem()->message,
            "byte E9h at column 6 is not valid in UTF-8; --from-code names the set the input "
            "is in");
  const host::Charset latin1("ISO-8859-1");
  NewsletterInput named(latin1);
  named.add("heading\n  caf\xE9\n");
  named.finish();
  EXPECT_FALSE(named.problem());
  // In ISO-8859-1 the same byte is an e acute, 82h in the code page. Index 0 is the input's second
  // line, the heading being kept apart.
  EXPECT_EQ(named.text().body_lines[0], "  caf\x82");
}

TEST(NewsletterInput, AnEndlessLineIsRefusedWithoutReadingItAll) {
  NewsletterInput reader(host::utf8_charset());
  const std::string piece(4096, 'x');
  // The bound of 1000 ends the loop even if add never refuses; fewer than 20 pieces means at most
  // 77,824 bytes taken.
  int pieces = 0;
  while (reader.add(piece) && pieces < 1000) ++pieces;
  ASSERT_TRUE(reader.problem());
  EXPECT_EQ(reader.problem()->line, 1u);
  EXPECT_LT(pieces, 20);
}

}  // namespace
