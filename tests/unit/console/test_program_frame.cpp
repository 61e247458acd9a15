#include <gtest/gtest.h>

#include <vector>

#include "console/program_frame.h"

namespace {

using console::ProgramCounter;

TEST(RuntimeErrorReport, NumbersHaveOneLeadingBlankAndFatalCodesNoLocation) {
  struct Case {
    int code;
    std::uint32_t pc;
    const char* report;
  };
  const Case cases[] = {
      {75, 12, "Error 75 at pgm-ctr: 12"},
      {5, 4000000000u, "Error 5 at pgm-ctr: 4000000000"},
      {240, 7, "Error 240 at pgm-ctr: 7"},
      {241, 7, "Error 241"},
      {255, 7, "Error 255"},
      {7, 0, "Error 7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console::runtime_error_report(c.code, ProgramCounter{c.pc}), c.report);
  }
}

TEST(CommandTail, JoinsArgumentsAndDropsLeadingBlanksOnly) {
  static const std::string kLong(126, 'a');
  struct Case {
    std::vector<const char*> arguments;
    std::string tail;
  };
  const Case cases[] = {
      {{}, ""},
      {{"   "}, ""},
      {{"   info"}, "info"},
      {{"info "}, "info "},
      {{"My", "BBS,", "INFO"}, "My BBS, INFO"},
      {{"\tinfo"}, "\tinfo"},
      {{"", "x"}, "x"},
      {{kLong.c_str()}, kLong},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"gazetik"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(console::command_tail_from(static_cast<int>(argv.size()), argv.data()), c.tail);
  }
}

TEST(CommandTail, KeepsAtMost127Bytes) {
  const std::string long_argument(300, 'b');
  const char* argv[] = {"gazetik", long_argument.c_str()};
  EXPECT_EQ(console::command_tail_from(2, argv), std::string(127, 'b'));
}

}  // namespace
