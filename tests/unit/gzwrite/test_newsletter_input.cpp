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
  };
  for (const Case& c : cases) {
    NewsletterInput reader(host::utf8_charset());
    reader.add(c.input);
    reader.finish();
    ASSERT_TRUE(reader.problem()) << c.input;
    EXPECT_EQ(reader.problem()->line, c.line) << c.input;
  }
}

TEST(NewsletterInput, AnEndlessLineIsRefusedWithoutReadingItAll) {
  NewsletterInput reader(host::utf8_charset());
  const std::string piece(4096, 'x');
  int pieces = 0;
  while (reader.add(piece) && pieces < 1000) ++pieces;
  ASSERT_TRUE(reader.problem());
  EXPECT_EQ(reader.problem()->line, 1u);
  EXPECT_LT(pieces, 20);
}

}  // namespace
