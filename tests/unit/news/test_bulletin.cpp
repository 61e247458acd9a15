/*
 * Writes a bulletin into the scratch directory under a fixed date and compares the file, byte for
 * byte, with what bulletin_lines returns for the same input.
 */
#include <gtest/gtest.h>

#include "news/bulletin.h"
#include "tests/unit/support/scratch_dir.h"

namespace {

using BulletinFileTest = testing_support::ScratchDir;

TEST_F(BulletinFileTest, WritesEachOfThe21LinesWithItsLineEndAndNothingElse) {
  news::NewsletterText text;
  text.heading = "Heading";
  text.body_lines = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  console::SystemServicesOptions options;
  options.environment = env();
  // A pinned day makes the expected 03-05-2008 (month first) independent of the clock.
  options.today = [] { return console::CalendarDate{2008, 3, 5}; };
  {
    console::SystemServices system(std::move(options));
    news::write_bulletin(system, "Board", text);
  }
  std::string expected;
  for (const std::string& line : board::bulletin_lines("Board", text, "03-05-2008")) {
    expected += line + "\r\n";
  }
  EXPECT_EQ(read("TOWNCRY.BBS"), expected);
  // A stray temporary file would show up here.
  EXPECT_EQ(entries(root_), std::vector<std::string>{"TOWNCRY.BBS"});
}

}  // namespace
