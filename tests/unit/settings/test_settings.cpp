/*
 * Feeds lists of NAME=value strings to the settings readers and checks what each makes of them, so
 * the real environment of the test process plays no part. Some readers take the list itself, while
 * the epoch reader takes a lookup function, which lookup_in builds from such a list. The last test
 * goes the other way and checks the list handed on to a child.
 */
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
  // The first entry with the right name decides even when its value is unusable: "CGASNOWCHK=?"
  // hides the "=Y" after it. Names are case-sensitive and must match whole.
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
    // The combined settings must agree with the single reader.
    EXPECT_EQ(host::startup_settings_from(c.entries).retrace_sync, c.waiting);
  }
}

TEST(Settings, TerminalAndColourComeFromTheirOwnVariables) {
  struct Case {
    std::vector<std::string> entries;
    bool dumb;
    ColourMode colour;
  };
  // A non-empty NO_COLOR beats COLORTERM, while an empty one counts as unset.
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

host::EnvLookup lookup_in(const std::vector<std::string>& entries) {
  // The entries are captured by copy, since the returned function outlives this call.
  return [entries](const std::string& name) -> std::optional<std::string> {
    for (const std::string& entry : entries) {
      // The "=" belongs to the prefix, so SOURCE_DATE_EPOCHS=5 does not answer for
      // SOURCE_DATE_EPOCH. An empty value comes back as "", not as nullopt.
      if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
    }
    return std::nullopt;
  };
}

TEST(Settings, SourceDateEpochIsACountOfSecondsWithAFourDigitYear) {
  struct Case {
    std::vector<std::string> entries;
    // True with no seconds means the variable was set but is unusable, which callers can tell from
    // unset; an empty value counts as unset.
    bool given;
    std::optional<long long> seconds;
  };
  // The value 2^64 + 5 would wrap to 5 in unsigned 64-bit arithmetic and look valid, so overflow
  // must be caught while parsing. 253402300800 is the first second of year 10000.
  const Case cases[] = {
      {{}, false, std::nullopt},
      {{"SOURCE_DATE_EPOCH="}, false, std::nullopt},
      {{"SOURCE_DATE_EPOCH=0"}, true, 0},
      {{"SOURCE_DATE_EPOCH=1700000000"}, true, 1700000000},
      {{"SOURCE_DATE_EPOCH=253402300799"}, true, 253402300799},  // 9999-12-31 23:59:59
      {{"SOURCE_DATE_EPOCH=253402300800"}, true, std::nullopt},
      {{"SOURCE_DATE_EPOCH=99999999999999999999"}, true, std::nullopt},
      {{"SOURCE_DATE_EPOCH=18446744073709551621"}, true, std::nullopt},  // 2^64 + 5
      {{"SOURCE_DATE_EPOCH=-1"}, true, std::nullopt},
      {{"SOURCE_DATE_EPOCH= 5"}, true, std::nullopt},
      {{"SOURCE_DATE_EPOCH=1e9"}, true, std::nullopt},
      {{"SOURCE_DATE_EPOCHS=5"}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const host::SourceDateEpoch epoch = host::source_date_epoch_setting(lookup_in(c.entries));
    const std::string first = c.entries.empty() ? "(none)" : c.entries[0];
    EXPECT_EQ(epoch.given, c.given) << first;
    EXPECT_EQ(epoch.seconds, c.seconds) << first;
  }
}

// A child gets this program's environment in its order; the batch file's identity only as
// this program sets it, never as it was itself given one.
TEST(Settings, TheChildsEnvironmentCarriesOnlyTheBatchFileItIsGiven) {
  const std::vector<std::string> entries = {"PATH=/bin", "GAZETIK_BATCH_FILE=1:2",
                                            "GAZETIK_BATCH_FILEX=kept", "HOME=/h",
                                            "GAZETIK_BATCH_FILE="};
  // Both inherited entries of that name go, the empty one too, while the longer name
  // GAZETIK_BATCH_FILEX stays.
  EXPECT_EQ(host::child_environment(entries, std::nullopt),
            (std::vector<std::string>{"PATH=/bin", "GAZETIK_BATCH_FILEX=kept", "HOME=/h"}));
  // The new entry comes last, its two numbers joined by a colon.
  EXPECT_EQ(host::child_environment(entries, host::BatchFileIdentity{64769, 42}),
            (std::vector<std::string>{"PATH=/bin", "GAZETIK_BATCH_FILEX=kept", "HOME=/h",
                                      "GAZETIK_BATCH_FILE=64769:42"}));
}

}  // namespace
