#include <gtest/gtest.h>

#include "news/bulletin.h"
#include "tests/unit/support/scratch_dir.h"

namespace {

TEST(Bulletin, LinesCarryTheirCodesAndTheTextUnchanged) {
  news::NewsletterText text;
  text.heading = "";
  text.body_lines = {"  lead", "trail  ", "a, b", "@X0Bcode", "caf\x82", "", "7", "8", "9", "10"};
  const auto lines = news::bulletin_lines("My BBS, ", text, "03-05-2008");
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
  EXPECT_EQ(lines[5].size(), 70u);
}

using BulletinFileTest = testing_support::ScratchDir;

TEST_F(BulletinFileTest, WritesEachOfThe21LinesWithItsLineEndAndNothingElse) {
  news::NewsletterText text;
  text.heading = "Heading";
  text.body_lines = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  console::SystemServicesOptions options;
  options.environment = env();
  options.today = [] { return console::CalendarDate{2008, 3, 5}; };
  {
    console::SystemServices system(std::move(options));
    news::write_bulletin(system, "Board", text);
  }
  std::string expected;
  for (const std::string& line : news::bulletin_lines("Board", text, "03-05-2008")) {
    expected += line + "\r\n";
  }
  EXPECT_EQ(read("TOWNCRY.BBS"), expected);
  EXPECT_EQ(entries(root_), std::vector<std::string>{"TOWNCRY.BBS"});
}

}  // namespace
