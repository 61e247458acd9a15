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

constexpr const char* kExactly80 =
    "exactly 80 columns: a caller's terminal that wraps at once leaves an empty row";

TEST(DisplayCheck, FindsWhatCallersWouldSeeWrongly) {
  const std::string wide = "@X0F" + std::string(81, 'w');
  const Case cases[] = {
      {"", {}},
      {"ok\r\n@X0F" + std::string(79, 'x') + "@X07\r\n@USER@ @ @xylophone\r\n", {}},
      {"one\r\n" + wide + "\r\n", {{2, "81 columns wide: a caller's screen wraps it after 80"}}},
      // Exactly 80 columns wraps before the line end; not before a clear, nor at the end.
      {"@X0F" + std::string(80, 'x') + "@X07\r\n" + std::string(80, 'y') + "@CLS@\r\n" +
           std::string(80, 'z'),
       {{1, kExactly80}, {3, "the file does not end in CR LF"}}},
      // @CLS@ puts the cursor home, so the parts around it are measured apart.
      {std::string(50, 'a') + "@CLS@" + std::string(50, 'b') + "\r\n", {}},
      {std::string(50, 'a') + "@CLS@" + std::string(80, 'b') + "\r\n", {{1, kExactly80}}},
      {std::string(50, 'a') + "@CLS@" + wide + "\r\n",
       {{1, "81 columns wide: a caller's screen wraps it after 80"}}},
      // Each finding as found: a malformed code before the line's width.
      {wide + "@X0f\r\n",
       {{1, "malformed colour code \"@X0f\": shown as text"},
        {1, "85 columns wide: a caller's screen wraps it after 80"}}},
      {"@X0f@x0F\r\n@XZ1 @X1\r\n",
       {{1, "malformed colour code \"@X0f\": shown as text"},
        {1, "malformed colour code \"@x0F\": shown as text"},
        {2, "malformed colour code \"@XZ1\": shown as text"},
        {2, "malformed colour code \"@X1\": shown as text"}}},
      {"a\tb\x1b[31m\tc\x7f\rd\x00\r\n"s,
       {{1,
         "control bytes in the text (09h, 1Bh, 7Fh, 0Dh, 00h): a caller's terminal acts on "
         "them"}}},
      // Each line tells its own: the same byte on the next line again, the tab once a line.
      {"a\tb\x1b\r\n\x1b\tc\t\r\nplain\r\nd\t\r\n",
       {{1, "control bytes in the text (09h, 1Bh): a caller's terminal acts on them"},
        {2, "control bytes in the text (1Bh, 09h): a caller's terminal acts on them"},
        {4, "control bytes in the text (09h): a caller's terminal acts on them"}}},
      {"unix\nline\r\nlast", {{1, "ends in LF without CR"}, {3, "the file does not end in CR LF"}}},
      {"@X\x1b\x9b\r\n",
       {{1, "malformed colour code \"@X\\x1B\\x9B\": shown as text"},
        {1, "control bytes in the text (1Bh): a caller's terminal acts on them"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.file), c.findings) << c.file;
}

// Well-formed UTF-8 of two bytes or more, and nothing else: code page 437 text reads as
// broken UTF-8 nearly always.
TEST(DisplayCheck, FindsUtf8Text) {
  const std::string utf8 =
      "UTF-8 text (\"\\xE2\\x82\\xAC\" first): a caller sees each of its bytes as a code page 437 "
      "glyph";
  const Case cases[] = {
      {"@X0E\xE2\x82\xACuro \xE2\x80\x94 BBS\r\n\xC3\xA9t\xC3\xA9\r\n",
       {{1, utf8},
        {2,
         "UTF-8 text (\"\\xC3\\xA9\" first): a caller sees each of its bytes as a code page 437 "
         "glyph"}}},
      // A code between the bytes: the caller gets the bytes together all the same.
      {"\xE2\x82@X0F\xAC\r\n", {{1, utf8}}},
      {"Caf\x82 \xC9\xCD\xBB \xB0\xB1\xB2\r\n", {}},  // code page 437
      {"\xE2\x82\xAC \x82\r\n", {}},                  // one stray byte: not UTF-8
      {"\xE2\x82\r\n\xC0\x80\r\n\xED\xA0\x80\r\n\xF4\x90\x80\x80\r\n", {}},
      {"plain ASCII\r\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.file), c.findings) << c.file;
}

std::string rows(int count) {
  std::string file;
  for (int row = 1; row <= count; ++row) file += "row " + std::to_string(row) + "\r\n";
  return file;
}

// A caller's window is 24 rows: the 25th scrolls the first away before the pause.
TEST(DisplayCheck, FindsAScreenTallerThanTheWindowBeforeAPauseOrTheEnd) {
  const std::string wrapped = std::string(241, 'w') + "\r\n";  // four rows
  const Case cases[] = {
      // Rows of nothing at a screen's top or bottom lose nothing.
      {rows(24) + "@PAUSE@\r\n" + rows(24) + "\r\n\r\n", {}},
      {"@CLS@\r\n" + rows(24) + "@PAUSE@\r\n", {}},
      {"@CLS@" + rows(25) + "@PAUSE@\r\n",
       {{26,
         "a screen of 25 rows since line 1: a caller's 24-row window loses its top before the "
         "pause"}}},
      {rows(2) + "@CLS@" + rows(30) + "@CLS@" + rows(3), {}},  // a clear starts afresh
      {rows(3) + "@PAUSE@" + rows(21) + wrapped,
       {{25, "241 columns wide: a caller's screen wraps it after 80"},
        {25,
         "a screen of 25 rows since line 4: a caller's 24-row window loses its top before the "
         "end"}}},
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
