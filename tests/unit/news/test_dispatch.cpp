#include <gtest/gtest.h>

#include "news/dispatch.h"

namespace {

using news::Way;

TEST(Dispatch, OnlyTheExactKeywordsChooseAWay) {
  struct Case {
    const char* tail;  // as command_tail gives it: leading blanks already gone
    Way way;
  };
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

}  // namespace
