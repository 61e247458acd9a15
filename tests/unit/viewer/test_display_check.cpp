#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/bulletin_layout.h"
#include "viewer/display_check.h"

namespace {

using namespace std::string_literals;

struct Case {
  std::string file;
  std::vector<std::pair<std::size_t, std::string>> findings;
};

std::vector<std::pair<std::size_t, std::string>> check(const std::string& file) {
  std::vector<std::pair<std::size_t, std::string>> found;
  for (const viewer::Finding& finding : viewer::check_display(file)) {
    found.emplace_back(finding.line, finding.message);
  }
  return found;
}

TEST(DisplayCheck, FindsWhatCallersWouldSeeWrongly) {
  const std::string wide = "@X0F" + std::string(81, 'w');
  const Case cases[] = {
      {"", {}},
      {"ok\r\n@X0F" + std::string(80, 'x') + "@X07\r\n@USER@ @ @xylophone\r\n", {}},
      {"one\r\n" + wide + "\r\n", {{2, "81 columns wide: a caller's screen wraps it after 80"}}},
      // @CLS@ puts the cursor home, so the parts around it are measured apart.
      {std::string(50, 'a') + "@CLS@" + std::string(50, 'b') + "\r\n", {}},
      {std::string(50, 'a') + "@CLS@" + wide + "\r\n",
       {{1, "81 columns wide: a caller's screen wraps it after 80"}}},
      {"@X0f@x0F\r\n@XZ1 @X1\r\n",
       {{1, "malformed colour code \"@X0f\": shown as text"},
        {1, "malformed colour code \"@x0F\": shown as text"},
        {2, "malformed colour code \"@XZ1\": shown as text"},
        {2, "malformed colour code \"@X1\": shown as text"}}},
      {"a\tb\x1b[31m\tc\x7f\rd\x00\r\n"s,
       {{1,
         "control bytes in the text (09h, 1Bh, 7Fh, 0Dh, 00h): a caller's terminal acts on "
         "them"}}},
      {"unix\nline\r\nlast", {{1, "ends in LF without CR"}, {3, "the file does not end in CR LF"}}},
      {"@X\x1b\x9b\r\n",
       {{1, "malformed colour code \"@X\\x1B\\x9B\": shown as text"},
        {1, "control bytes in the text (1Bh): a caller's terminal acts on them"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.file), c.findings) << c.file;
}

TEST(DisplayCheck, FindsNothingInABulletinOfOrdinaryText) {
  board::NewsletterText text;
  text.heading = "Opening hours";
  text.body_lines = {"We are open",
                     "Caf\x82 at noon",
                     "",
                     "@X0BCyan news",
                     std::string(76, 'x'),
                     "6",
                     "7",
                     "8",
                     "9",
                     "10"};
  std::string file;
  for (const std::string& line : board::bulletin_lines("My BBS", text, "12-22-2026")) {
    file += line + "\r\n";
  }
  EXPECT_EQ(check(file), (std::vector<std::pair<std::size_t, std::string>>{}));
}

}  // namespace
