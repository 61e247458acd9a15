#include <gtest/gtest.h>

#include <string>

#include "terminal/signals.h"
#include "terminal/terminal.h"

namespace {

using host::ReportedModes;

// The end gives back each mode as the terminal reported it; one it did not report takes
// its usual default (wrap on, Alt sends ESC off).
TEST(TerminalModes, LeaveSequenceGivesBackWhatWasReported) {
  const struct {
    ReportedModes reported;
    std::string leave;
  } cases[] = {
      {{0, 0}, "\x1b[?1036l\x1b[?25;7h\x1b[r\x1b[0m"},
      {{1, 2}, "\x1b[?1036l\x1b[?25;7h\x1b[r\x1b[0m"},
      {{2, 1}, "\x1b[?1036h\x1b[?7l\x1b[?25h\x1b[r\x1b[0m"},
      {{4, 3}, "\x1b[?1036h\x1b[?7l\x1b[?25h\x1b[r\x1b[0m"},
      {{3, 4}, "\x1b[?1036l\x1b[?25;7h\x1b[r\x1b[0m"},
      {{0, 1}, "\x1b[?1036h\x1b[?25;7h\x1b[r\x1b[0m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::leave_sequence(c.reported), c.leave)
        << "wrap " << c.reported.wrap << ", 1036 " << c.reported.alt_escape;
  }
}

// The handlers' buffers take no more than they hold: what does not fit is refused whole.
TEST(TerminalModes, ModeBytesRefuseWhatDoesNotFit) {
  host::ModeBytes<8> bytes;
  EXPECT_TRUE(bytes.append("\x1b[?7l"));
  EXPECT_FALSE(bytes.append("\x1b[?25l"));
  EXPECT_EQ(bytes.view(), "\x1b[?7l");
  EXPECT_TRUE(bytes.append("abc"));
  EXPECT_EQ(bytes.view(), "\x1b[?7labc");
  EXPECT_FALSE(bytes.append("d"));
  bytes.clear();
  EXPECT_TRUE(bytes.append("12345678"));
}

// With the usual set chosen again and the longest cursor colour a terminal may report.
TEST(TerminalModes, TheLongestLeaveSequenceFitsItsBuffer) {
  const host::TerminalModes modes;
  const std::string colour(host::KeyDecoder::kLongestColour, 'f');
  const std::string leave = host::leave_sequence({2, 1}) + "\x1b(B" +
                            host::cursor_colour_reset(host::ColourMode::truecolor, colour);
  EXPECT_LE(leave.size(), sizeof modes.leave[0].bytes);
}

}  // namespace
