/*
 * Writes a sample bulletin with bulletin_lines and bulletin_file and reads it back with
 * read_bulletin, which gives either a bulletin or a problem text. The first test expects every
 * field back unchanged. The second damages a fresh copy for each case and looks for a part of the
 * expected problem text, and the last checks the length limit. All of them start from sample_file,
 * so a change in the layout shows up in each.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "board/bulletin_layout.h"
#include "board/bulletin_reading.h"

namespace {

board::NewsletterText sample_text() {
  board::NewsletterText text;
  // Blanks, quotes and a display code in the heading have to come back as plain text.
  text.heading = "  Heading, \"quoted\" @X0Bcode";
  text.body_lines = {"",        "  lead", "trail  ", "a, b", "caf\x82", std::string(255, 'x'),
                     "@PAUSE@", "8",      "",        "10"};
  return text;
}

std::string sample_file(const std::string& name = "My BBS, ") {
  return board::bulletin_file(board::bulletin_lines(name, sample_text(), "03-05-2008"));
}

TEST(BulletinReading, GivesBackWhatTheLayoutWrote) {
  // "A NewsLetter" ends like the tail that the layout adds, so just the last tail may be taken off
  // the name.
  for (const std::string& name :
       std::vector<std::string>{"My BBS, ", "A NewsLetter", "x", std::string(127, 'n')}) {
    const board::BulletinReading reading = board::read_bulletin(sample_file(name));
    ASSERT_TRUE(reading.bulletin) << reading.problem;
    EXPECT_EQ(reading.bulletin->board_name, name);
    EXPECT_EQ(reading.bulletin->date, "03-05-2008");
    EXPECT_EQ(reading.bulletin->text.heading, sample_text().heading);
    EXPECT_EQ(reading.bulletin->text.body_lines, sample_text().body_lines);
  }
}

// Each damage turns a bulletin into a file of another layout, refused with the line named.
TEST(BulletinReading, RefusesEveryOtherLayout) {
  using Damage = std::function<void(std::string&)>;
  const auto replace = [](std::string what, std::string with) {
    return [=](std::string& file) { file.replace(file.find(what), what.size(), with); };
  };
  const std::string rule(66, '\xCD');
  struct Case {
    const char* what;
    Damage damage;
    const char* problem;
  };
  const Case cases[] = {
      {"empty", [](std::string& f) { f.clear(); }, "0 lines, not 21"},
      {"last CR LF cut", [](std::string& f) { f.resize(f.size() - 2); }, "without its CR LF"},
      {"bare LF ends", [](std::string& f) { f.erase(f.rfind('\r'), 1); }, "without its CR LF"},
      {"a line more", [](std::string& f) { f += "more\r\n"; }, "22 lines"},
      {"a Ctrl-Z after the end", [](std::string& f) { f += '\x1a'; }, "without its CR LF"},
      {"lower-case code", replace("@CLS@", "@cls@"), "line 1: not the layout's line"},
      {"no date", replace("03-05-2008", "3-5-2008  "), "line 3: no date"},
      {"month 13", replace("03-05-2008", "13-05-2008"), "line 3: no date"},
      {"blank row lost", replace("\r\n  \r\n", "\r\n\r\n"), "line 4: not the layout's line"},
      {"name without tail", replace(" NewsLetter", " Newsletter"), "line 5: no board name"},
      {"empty name", replace("My BBS,  NewsLetter", " NewsLetter"), "line 5: an empty board"},
      {"name with a leading blank", replace("My BBS", " MyBBS"), "starts with a blank"},
      {"tab in the name", replace("My BBS", "My\tBBS"), "control byte 09h at column 3"},
      {"rule colour", replace("@X0C" + rule, "@X0E" + rule), "line 6: not the layout's"},
      {"short rule", replace("@X0C" + rule + "\r\n@X0F ", "@X0C=\r\n@X0F "), "line 6"},
      {"heading colour", replace("@X0F  Heading", "@X0E  Heading"), "line 7: does not start"},
      {"tab in a body line", replace("@X0Ftrail", "@X0F\ttrail"), "line 11: control byte 09h"},
      {"ESC in the heading", replace("Heading", "Head\x1bing"), "line 7: control byte 1Bh"},
      {"256 bytes", replace(std::string(255, 'x'), std::string(256, 'x')), "line 14: 256 bytes"},
      {"signature", replace("Version 1.0", "Version 1.1"), "line 20: not the layout's"},
      {"no pause", [](std::string& f) { f.erase(f.rfind("@PAUSE@"), 7); }, "line 21: not the"},
  };
  for (const Case& c : cases) {
    std::string file = sample_file();
    c.damage(file);
    const board::BulletinReading reading = board::read_bulletin(file);
    EXPECT_FALSE(reading.bulletin) << c.what;
    EXPECT_NE(reading.problem.find(c.problem), std::string::npos)
        << c.what << ": " << reading.problem;
  }
}

TEST(BulletinReading, RefusesAFileLongerThanAnyBulletin) {
  std::string file = sample_file();
  // The x bytes also break the layout, so this answer shows that the length is checked before the
  // lines.
  file.resize(board::kMaxBulletinBytes + 1, 'x');
  EXPECT_EQ(board::read_bulletin(file).problem, "longer than a bulletin");
}

}  // namespace
