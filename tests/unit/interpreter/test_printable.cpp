#include <gtest/gtest.h>

#include "interpreter/printable.h"

namespace interpreter {
namespace {

TEST(Printable, ShowsEveryControlAsAQuestionMark) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"GAZETIK.DOC", "GAZETIK.DOC"},
      {"", ""},
      {"a\x1b[31mb", "a?[31mb"},
      {"tab\there", "tab?here"},
      {"line\r\n", "line??"},
      {std::string("nul\0x", 5), "nul?x"},
      {"del\x7f", "del?"},
      {"\x01\x1f\x20\x7e", "?? ~"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 passes
      {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xc2\xa0", "\xc2\xa0"},  // U+00A0 is no control
      {"a\xc2\x9b"
       "31mb",
       "a?31mb"},  // C1 CSI written as UTF-8
      {"a\x9b"
       "31mb",
       "a?31mb"},     // 8-bit CSI alone
      {"\xc3", "?"},  // cut short
      {"\xc3(", "?("},
      {"\xc0\xaf", "??"},            // overlong "/"
      {"\xed\xa0\x80", "???"},       // a surrogate
      {"\xf4\x90\x80\x80", "????"},  // past U+10FFFF
      {"\xff\xfe", "??"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printable(c.text), c.shown) << c.text;
  }
}

}  // namespace
}  // namespace interpreter
