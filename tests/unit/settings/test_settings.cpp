#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace {

using host::ColourMode;

TEST(Settings, CgaSnowCheckIsReadFromTheFirstMatchingEntry) {
  struct Case {
    std::vector<std::string> entries;
    bool waiting;
  };
  const Case cases[] = {
      {{"CGASNOWCHK=Y"}, true},
      {{"CGASNOWCHK=t"}, true},
      {{"CGASNOWCHK N"}, false},
      {{"CGASNOWCHK=F"}, false},
      {{"CGASNOWCHKX=Y"}, false},
      {{"cgasnowchk=Y"}, false},
      {{"CGASNOWCHK=?", "CGASNOWCHK=Y"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::retrace_sync_setting(c.entries), c.waiting)
        << (c.entries.empty() ? "(none)" : c.entries[0]);
    EXPECT_EQ(host::startup_settings_from(c.entries).retrace_sync, c.waiting);
  }
}

TEST(Settings, TerminalAndColourComeFromTheirOwnVariables) {
  struct Case {
    std::vector<std::string> entries;
    bool dumb;
    ColourMode colour;
  };
  const Case cases[] = {
      {{}, false, ColourMode::ansi16},
      {{"TERM=dumb"}, true, ColourMode::ansi16},
      {{"TERMX=dumb", "TERM=xterm"}, false, ColourMode::ansi16},
      {{"TERM=xterm", "TERM=dumb"}, false, ColourMode::ansi16},  // the first entry counts
      {{"COLORTERM=truecolor"}, false, ColourMode::truecolor},
      {{"COLORTERM=24bit"}, false, ColourMode::truecolor},
      {{"COLORTERM=yes"}, false, ColourMode::ansi16},
      {{"NO_COLOR=1", "COLORTERM=truecolor"}, false, ColourMode::none},
      {{"NO_COLOR=", "COLORTERM=truecolor"}, false, ColourMode::truecolor},
  };
  for (const Case& c : cases) {
    const host::StartupSettings settings = host::startup_settings_from(c.entries);
    const std::string first = c.entries.empty() ? "(none)" : c.entries[0];
    EXPECT_EQ(settings.dumb_terminal, c.dumb) << first;
    EXPECT_EQ(settings.colour_mode, c.colour) << first;
  }
}

}  // namespace
