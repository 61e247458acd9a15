#include <gtest/gtest.h>

#include "news/dispatch.h"
#include "news/screens.h"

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

TEST(InformationScreen, NamesTheCompilerThatBuiltIt) {
  const std::string line = news::compiled_using_line();
  EXPECT_TRUE(line.starts_with("Compiled using: ")) << line;
#if defined(__clang__)
  EXPECT_NE(line.find("Clang " + std::to_string(__clang_major__)), std::string::npos) << line;
#elif defined(__GNUC__)
  EXPECT_NE(line.find("GCC " + std::to_string(__GNUC__) + "."), std::string::npos) << line;
#endif
  EXPECT_LE(line.size(), 80u);
}

}  // namespace
