#include <gtest/gtest.h>

#include <string>

#include "viewer/ansi_rendering.h"
#include "viewer/display_title.h"
#include "viewer/sauce.h"

namespace {

using namespace std::string_literals;
using viewer::GlyphSet;

constexpr std::size_t kSauceSize = 129;  // the end-of-file byte and the 128-byte record

std::string body(std::string_view file, GlyphSet glyphs) {
  std::string out = viewer::render_ansi(file, {glyphs, "20261222"});
  if (glyphs == GlyphSet::cp437) out.resize(out.size() - kSauceSize);
  return out;
}

struct Case {
  std::string file;
  std::string cp437;
  std::string utf8;
};

TEST(AnsiRendering, CodesBecomeSgrClearScreenAndNothingAtAPause) {
  const Case cases[] = {
      {"", "", ""},
      {"plain\r\n", "\x1b[0;37;40mplain\r\n\x1b[0m", "\x1b[37;40mplain\r\n\x1b[0m"},
      // A code alone on its line sends nothing; consecutive codes send the last only.
      {"@X01\r\n@X0E@X1Fhi", "\r\n\x1b[0;1;37;44mhi\x1b[0m", "\r\n\x1b[97;44mhi\x1b[0m"},
      // Bright to dark: bold goes off only through a reset; dark to bright adds bold.
      {"@X0Ea@X06b@X0Ec", "\x1b[0;1;33;40ma\x1b[0;33;40mb\x1b[1mc\x1b[0m",
       "\x1b[93;40ma\x1b[33mb\x1b[93mc\x1b[0m"},
      // Background 8-F is blink with background 0-7.
      {"@X9Ea@X1Eb", "\x1b[0;1;5;33;44ma\x1b[0;1;33;44mb\x1b[0m", "\x1b[93;44;5ma\x1b[25mb\x1b[0m"},
      {"@X0C@CLS@x@PAUSE@\r\n", "\x1b[0;1;31;40m\x1b[2J\x1b[Hx\r\n\x1b[0m",
       "\x1b[91;40m\x1b[2J\x1b[Hx\r\n\x1b[0m"},
      // Other codes, malformed ones and a bare LF; control bytes act on ANSI screens, so
      // code page 437 shows them as '?', UTF-8 as their PC glyphs.
      {"@USER@ @X0f\n\x01\x1b\x7f\xCD\x82\x00"s, "\x1b[0;37;40m@USER@ @X0f\r\n???\xCD\x82?\x1b[0m",
       "\x1b[37;40m@USER@ @X0f\r\n\u263A\u2190\u2302\u2550\u00E9 \x1b[0m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(body(c.file, GlyphSet::cp437), c.cp437) << c.file;
    EXPECT_EQ(body(c.file, GlyphSet::utf8), c.utf8) << c.file;
  }
}

TEST(AnsiRendering, TheSauceRecordNamesTitleDateSizeWidthAndLines) {
  const std::string file = "@CLS@\r\n@X01\r\n@X0EMy Caf\x82 BBS NewsLetter\r\n@X0F" +
                           std::string(100, 'x') + "\r\n@X0F" + std::string(80, 'y') +
                           "\r\n@PAUSE@\r\n";
  const std::string out = viewer::render_ansi(file, {GlyphSet::cp437, "20261222"});
  ASSERT_GT(out.size(), kSauceSize);
  const std::string sauce = out.substr(out.size() - kSauceSize);
  const std::size_t data_size = out.size() - kSauceSize;
  EXPECT_EQ(sauce.substr(0, 8), "\x1aSAUCE00");
  EXPECT_EQ(sauce.substr(8, 35), "My Caf\x82 BBS NewsLetter" + std::string(13, ' '));
  EXPECT_EQ(sauce.substr(43, 40), std::string(40, ' '));  // author and group
  EXPECT_EQ(sauce.substr(83, 8), "20261222");
  EXPECT_EQ(static_cast<std::uint8_t>(sauce[91]) | static_cast<std::uint8_t>(sauce[92]) << 8 |
                static_cast<std::uint8_t>(sauce[93]) << 16 |
                static_cast<std::uint8_t>(sauce[94]) << 24,
            data_size);
  EXPECT_EQ(sauce.substr(95, 2), "\x01\x01");                   // character data, ANSI
  EXPECT_EQ(sauce.substr(97, 4), std::string("P\0\x08\0", 4));  // 80 columns, 8 rows
  EXPECT_EQ(sauce.substr(101, 6), std::string(6, '\0'));
  EXPECT_EQ(sauce.substr(107), "IBM VGA" + std::string(15, '\0'));
}

// Rows counted as a caller's screen fills them: @CLS@ starts again at the top.
TEST(AnsiRendering, TheSauceRowsAreTheMostFilledAtOnce) {
  const struct {
    std::string file;
    int rows;
  } cases[] = {
      {std::string(50, 'a') + "@CLS@" + std::string(50, 'b') + "\r\n", 1},
      {"1\r\n2\r\n3\r\n@CLS@x\r\n", 3},
      {"1\r\n@CLS@x\r\ny\r\nz", 3},
  };
  for (const auto& c : cases) {
    const std::string out = viewer::render_ansi(c.file, {GlyphSet::cp437, "20261222"});
    ASSERT_GT(out.size(), kSauceSize);
    const std::string sauce = out.substr(out.size() - kSauceSize);
    EXPECT_EQ(static_cast<std::uint8_t>(sauce[99]) | static_cast<std::uint8_t>(sauce[100]) << 8,
              c.rows)
        << c.file;
  }
}

TEST(AnsiRendering, TheTitleComesOnlyFromABoardNameLine) {
  EXPECT_EQ(viewer::display_title("@X0FNot a title NewsLetter\r\n@X0E yellow\r\n"), "");
  EXPECT_EQ(viewer::display_title("@X0EA\x1b@X0C B NewsLetter\r\n"), "A? B NewsLetter");
  const std::string long_name(40, 'n');
  const std::string out =
      viewer::render_ansi("@X0E" + long_name + " NewsLetter", {GlyphSet::cp437, "20261222"});
  EXPECT_EQ(out.substr(out.size() - kSauceSize + 8, 35), std::string(35, 'n'));
  // Two bulletins one after the other: the first names the file.
  const std::string two = viewer::render_ansi("@X0EFirst NewsLetter\r\n@X0ESecond NewsLetter\r\n",
                                              {GlyphSet::cp437, "20261222"});
  EXPECT_EQ(two.substr(two.size() - kSauceSize + 8, 35), "First NewsLetter" + std::string(19, ' '));
}

// The record's size field holds 32 bits: a larger file says the most it can.
TEST(AnsiRendering, TheSauceRecordsSizeStopsAtItsLargest) {
  const std::string record = viewer::sauce_record({"t", "20261222", 5'000'000'000, 80, 70'000});
  ASSERT_EQ(record.size(), kSauceSize);
  EXPECT_EQ(record.substr(91, 4), "\xFF\xFF\xFF\xFF"s);
  EXPECT_EQ(record.substr(97, 4), "\x50\x00\xFF\xFF"s);  // 80 columns, 65535 rows at most
}

}  // namespace
