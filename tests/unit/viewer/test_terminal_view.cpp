/*
 * Drives show_display with scripted keys on a memory device and compares the frames it recorded.
 * The first test reads the last frame to see how far the file got before the view ended; the
 * second compares the frame at a pause with the one after the key. Each run has its own device,
 * but a break request lives outside it and is taken after each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/keys.h"
#include "terminal/signals.h"
#include "tests/unit/support/memory_device.h"
#include "viewer/terminal_view.h"

namespace {

// Keeps every frame; when its keys run out it asks for a break, as Ctrl-C would.
testing_support::MemoryDevice recording_device() {
  testing_support::MemoryDevice device;
  device.keep_grids = true;
  return device;
}

std::string row_text(const host::ScreenGrid& grid, int row) {
  std::string text;
  for (const host::Cell& cell : grid.rows[row - 1]) text += static_cast<char>(cell.ch);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

struct Case {
  const char* what;
  std::vector<host::KeyStroke> keys;
  // Needs three entries, since the loop over rows indexes it; a row the view never reached is "".
  std::vector<std::string> last_rows;  // rows 1-3 of the last frame
};

TEST(TerminalView, EachPauseWaitsForAKeyAndQOrEscOrABreakEndsTheView) {
  const std::string file = "one@PAUSE@\r\ntwo@PAUSE@\r\nthree\r\n";
  const host::KeyStroke space{' ', 0};
  const host::KeyStroke up{host::key::kNone, 0x48};
  const Case cases[] = {
      {"any key goes on", {space, up}, {"one", "two", "three"}},
      {"q ends", {{'q', 0}}, {"one", "", ""}},
      {"Q ends", {space, {'Q', 0}}, {"one", "two", ""}},
      {"Esc ends", {{host::key::kEsc, 0}}, {"one", "", ""}},
      {"a break ends", {}, {"one", "", ""}},
  };
  for (const Case& c : cases) {
    testing_support::MemoryDevice device = recording_device();
    device.keys.assign(c.keys.begin(), c.keys.end());
    viewer::show_display(viewer::whole_file(file), device, 25);
    // Takes the request left when the keys ran out, so that the next case does not start with it.
    host::take_break_request();
    ASSERT_FALSE(device.grids.empty()) << c.what;
    const host::ScreenGrid& last = device.grids.back();
    for (int row = 1; row <= 3; ++row) {
      EXPECT_EQ(row_text(last, row), c.last_rows[row - 1]) << c.what << ", row " << row;
    }
    EXPECT_EQ(row_text(last, 25), "") << c.what << ": the prompt stays behind";
  }
}

TEST(TerminalView, ThePromptCoversItsRowOnlyWhileThePauseWaits) {
  testing_support::MemoryDevice device = recording_device();
  device.keys.push_back({' ', 0});
  std::string file;
  for (int line = 1; line <= 25; ++line) file += "@X1Fline " + std::to_string(line) + "\r\n";
  file += "@PAUSE@";
  viewer::show_display(viewer::whole_file(file), device, 24);
  ASSERT_EQ(device.grids.size(), 2u);
  const host::ScreenGrid& paused = device.grids[0];
  EXPECT_EQ(row_text(paused, 24), " Press a key to go on; q or Esc ends");
  EXPECT_EQ(paused.at(24, 1).attr, 0x70);
  EXPECT_EQ(paused.at(24, 80).attr, 0x70);
  EXPECT_EQ(row_text(paused, 23), "line 24");
  // After the key the row shows what the prompt covered: the file's last line.
  EXPECT_EQ(row_text(device.grids[1], 24), "line 25");
  EXPECT_EQ(device.grids[1].at(24, 1).attr, 0x1F);
}

}  // namespace
