/*
 * Checks how a raw command tail is sorted: choose_way must match its keywords exactly, blanks
 * included, and tool_answer must recognise two whole tails and return nullopt for the others tried
 * here.
 */
#include <gtest/gtest.h>

#include "news/dispatch.h"

namespace {

using news::Way;

TEST(Dispatch, OnlyTheExactKeywordsChooseAWay) {
  struct Case {
    const char* tail;  // as command_tail gives it: leading blanks already gone
    Way way;
  };
  // The two keywords differ in the spellings they take: "Pepsi" with one capital is accepted,
  // "Info" is not and falls through to the newsletter.
  const Case cases[] = {
      {"", Way::usage},
      {"info", Way::information},
      {"INFO", Way::information},
      {"Info", Way::newsletter},
      {"iNFO", Way::newsletter},
      {"info ", Way::newsletter},
      {"\tinfo", Way::newsletter},
      {"Pepsi", Way::pepsi},
      {"PEPSI", Way::pepsi},
      {"pepsi", Way::pepsi},
      {"PePsI", Way::newsletter},
      {"PEPSI2", Way::newsletter},
      {"pepsi x", Way::newsletter},
      {"My BBS, INFO", Way::newsletter},
  };
  for (const Case& c : cases) EXPECT_EQ(news::choose_way(c.tail), c.way) << '"' << c.tail << '"';
}

TEST(Dispatch, OnlyTheWholeTailsHelpAndVersionAreToolOptions) {
  // rfind with position 0 is a prefix test; a nullopt becomes "", which gives npos and fails the
  // check.
  EXPECT_EQ(news::tool_answer("--help").value_or("").rfind("Usage: gazetik BBS NAME\n", 0), 0u);
  EXPECT_EQ(news::tool_answer("--version").value_or("").rfind("gazetik (Gazetik) 1.", 0), 0u);
  for (const char* tail : {"--helper", "--help ", "--HELP", "-h", "--version x", "--Version",
                           "help", "My BBS --help", "\t--help", ""}) {
    EXPECT_EQ(news::tool_answer(tail), std::nullopt) << '"' << tail << '"';
  }
  // The DOS dispatch alone would take them for board names.
  EXPECT_EQ(news::choose_way("--help"), Way::newsletter);
}

}  // namespace
