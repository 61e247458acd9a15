/*
 * Lays out one newsletter with bulletin_lines and compares all 21 lines with a list written out by
 * hand, so colour codes, order and untouched text are checked together.
 */
#include <gtest/gtest.h>

#include "board/bulletin_layout.h"

namespace {

TEST(Bulletin, LinesCarryTheirCodesAndTheTextUnchanged) {
  board::NewsletterText text;
  text.heading = "";
  text.body_lines = {"  lead", "trail  ", "a, b", "@X0Bcode", "caf\x82", "", "7", "8", "9", "10"};
  const auto lines = board::bulletin_lines("My BBS, ", text, "03-05-2008");
  const std::string rule(66, '\xCD');
  const std::array<std::string, 21> expected = {
      "@CLS@",
      "@X01",
      "@X01NewsLetter Last Updated 03-05-2008",
      "  ",
      "@X0EMy BBS,  NewsLetter",
      "@X0C" + rule,
      "@X0F",
      "@X0C" + rule,
      "@X0F  lead",
      "@X0Ftrail  ",
      "@X0Fa, b",
      "@X0F@X0Bcode",
      "@X0Fcaf\x82",
      "@X0F",
      "@X0F7",
      "@X0F8",
      "@X0F9",
      "@X0F10",
      "@X0C" + rule,
      "@X07Zorbek News Generator: Version 1.0",
      "@PAUSE@",
  };
  EXPECT_EQ(lines, expected);
  // Counts in bytes: the four of @X0C plus 66 rule bytes make 70, one byte per rule character.
  EXPECT_EQ(lines[5].size(), 70u);
}

}  // namespace
