#include <gtest/gtest.h>

#include <string>

#include "terminal/private_modes.h"
#include "terminal/run_modes.h"
#include "terminal/signals.h"

namespace {

using host::DecodedEvent;
using host::LeaveLook;
using host::RunModes;

DecodedEvent mode_report(int mode, int state) {
  DecodedEvent event;
  event.kind = DecodedEvent::Kind::mode_report;
  event.mode = {mode, state};
  return event;
}

DecodedEvent cursor_colour(std::string colour) {
  DecodedEvent event;
  event.kind = DecodedEvent::Kind::cursor_colour;
  event.colour = std::move(colour);
  return event;
}

std::string leave_of(const RunModes& modes) {
  const host::TerminalModes& shared = modes.shared();
  return std::string(shared.leave[shared.leave_index].view());
}

// The bytes the start sends, from the one table.
TEST(TerminalModes, EnterAndQueriesComeFromTheTable) {
  EXPECT_EQ(host::enter_modes_sequence(), "\x1b[?25;7l\x1b[?1036h");
  EXPECT_EQ(host::mode_queries(), "\x1b[?7$p\x1b[?1036$p");
  const RunModes modes(-1, termios{}, LeaveLook{host::ColourMode::truecolor, false, ""});
  EXPECT_EQ(modes.shared().enter.view(), "\x1b[?25;7l\x1b[?1036h\x1b]12;#aaaaaa\a");
}

// The end gives back each mode as the terminal reported it (DECRPM states: 0 not known,
// 1 set, 2 reset, 3 and 4 permanently so); one it did not report takes its usual default
// (wrap on, Alt sends ESC off). A report for a mode the run does not ask about, or a later
// cursor answer, changes nothing.
TEST(TerminalModes, LeaveSequenceGivesBackWhatWasReported) {
  const struct {
    int wrap;
    int alt_escape;
    std::string leave;
  } cases[] = {
      {0, 0, "\x1b[?1036l\x1b[?25;7h\x1b[r\x1b[0m"},
      {1, 2, "\x1b[?1036l\x1b[?25;7h\x1b[r\x1b[0m"},
      {2, 1, "\x1b[?1036h\x1b[?7l\x1b[?25h\x1b[r\x1b[0m"},
      {4, 3, "\x1b[?1036h\x1b[?7l\x1b[?25h\x1b[r\x1b[0m"},
      {3, 4, "\x1b[?1036l\x1b[?25;7h\x1b[r\x1b[0m"},
      {0, 1, "\x1b[?1036h\x1b[?25;7h\x1b[r\x1b[0m"},
  };
  for (const auto& c : cases) {
    RunModes modes(-1, termios{}, LeaveLook{host::ColourMode::none, false, ""});
    modes.note_answer(mode_report(7, c.wrap));
    modes.note_answer(mode_report(1036, c.alt_escape));
    modes.note_answer(mode_report(25, 2));
    modes.note_answer(mode_report(2026, 1));
    DecodedEvent cursor;
    cursor.kind = DecodedEvent::Kind::cursor_report;
    modes.note_answer(cursor);
    EXPECT_EQ(leave_of(modes), c.leave) << "wrap " << c.wrap << ", 1036 " << c.alt_escape;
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

// The longest way out the run can build fits the handlers' buffers: the modes reported
// apart, the usual set chosen again, the longest cursor colour a terminal may report, and
// the cursor parked at the furthest place a terminal can have.
TEST(TerminalModes, TheLongestWayOutFitsItsBuffers) {
  RunModes modes(-1, termios{}, LeaveLook{host::ColourMode::truecolor, true, "15"});
  const std::string colour(host::KeyDecoder::kLongestColour, 'f');
  ASSERT_NO_THROW({
    modes.note_answer(mode_report(7, 2));
    modes.note_answer(mode_report(1036, 1));
    modes.note_answer(cursor_colour(colour));
    modes.set_park("\x1b[65535;65535H", "\r\n\x1b[J");
  });
  EXPECT_EQ(leave_of(modes),
            "\x1b[?1036h\x1b[?7l\x1b[?25h\x1b[r\x1b[0m\x1b(B\x1b]12;" + colour + "\a");
  EXPECT_EQ(host::leave_bytes(modes.shared(), true).view(),
            leave_of(modes) + "\x1b[65535;65535H\r\n\x1b[J");
}

}  // namespace
