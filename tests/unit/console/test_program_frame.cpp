#include <gtest/gtest.h>

#include <vector>

#include "console/program_frame.h"

namespace {

using console::ProgramCounter;

TEST(RuntimeErrorReport, NumbersHaveOneLeadingBlankAndFatalCodesNoLocation) {
  struct Case {
    int code;  // also the codes no operation names, such as a child's exit status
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
    EXPECT_EQ(console::runtime_error_report(host::DosError{c.code}, ProgramCounter{c.pc}),
              c.report);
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
    EXPECT_EQ(console::command_tail_from(static_cast<int>(argv.size()), argv.data(),
                                         host::utf8_charset()),
              c.tail);
    // In the locale's set, which printable ASCII needs not be decoded in: the same tail.
    EXPECT_EQ(console::command_tail_from(static_cast<int>(argv.size()), argv.data()), c.tail);
  }
}

TEST(CommandTail, KeepsAtMost127Bytes) {
  const std::string long_argument(300, 'b');
  const char* argv[] = {"gazetik", long_argument.c_str()};
  EXPECT_EQ(console::command_tail_from(2, argv, host::utf8_charset()), std::string(127, 'b'));
  EXPECT_EQ(console::command_tail_from(2, argv), std::string(127, 'b'));
}

// The tail is code page 437 before anything reads it: characters of the locale's set become
// their code page bytes, and the limit counts those, so a character is never cut in half.
TEST(CommandTail, IsDecodedFromTheLocalesSetBeforeItIsCut) {
  const host::Charset latin1("ISO-8859-1");
  struct Case {
    const host::Charset& charset;
    std::string argument;
    std::string tail;
  };
  std::string two_byte_characters;
  for (int i = 0; i < 150; ++i) two_byte_characters += "\xc3\xa9";  // 300 bytes of UTF-8
  std::string euros, eur_cut;
  for (int i = 0; i < 50; ++i) euros += "\xe2\x82\xac";
  for (int i = 0; i < 42; ++i) eur_cut += "EUR";
  const Case cases[] = {
      {host::utf8_charset(), "Caf\xc3\xa9 \xe2\x95\x90 BBS", "Caf\x82 \xcd BBS"},
      {host::utf8_charset(), two_byte_characters, std::string(127, '\x82')},
      // Not valid UTF-8: the bytes keep their value. Not in the code page: transliterated,
      // else "?"; the limit counts the transliteration.
      {host::utf8_charset(), "a\xff\xc3(\xe2\x82\xac", "a\xff\xc3(EUR"},
      {host::utf8_charset(),
       "\xe2\x82\xacuro \xe2\x80\x94 BBS \xe2\x9c\x93 \xe2\x80\x9cq\xe2\x80\x9d",
       "EURuro -- BBS ? \"q\""},
      {host::utf8_charset(), euros, eur_cut + "E"},
      {latin1,
       "Caf\xe9 Stra\xdf"
       "e",
       "Caf\x82 Stra\xe1"
       "e"},
  };
  for (const Case& c : cases) {
    const char* argv[] = {"gazetik", c.argument.c_str()};
    EXPECT_EQ(console::command_tail_from(2, argv, c.charset), c.tail) << c.argument;
  }
}

}  // namespace
