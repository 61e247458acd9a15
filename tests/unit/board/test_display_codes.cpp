/*
 * Feeds strings to DisplayCodeReader and compares the whole token sequence with the expected one.
 * read_all drains the reader into Token values, which both tests look at; the second test runs the
 * constants of ColourCodeSet through the same path, so writer and reader have to agree on each
 * code.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/display_codes.h"

namespace {

using Kind = board::DisplayToken::Kind;

struct Token {
  Kind kind;
  std::string bytes;
  // Stays 0 for kinds without a colour, so a case may leave it out and still be compared on it.
  int attribute = 0;
  friend bool operator==(const Token&, const Token&) = default;
};

// GoogleTest finds this by argument lookup and prints tokens readably when a comparison fails.
void PrintTo(const Token& token, std::ostream* out) {
  *out << static_cast<int>(token.kind) << ":\"" << token.bytes << "\":" << token.attribute;
}

std::vector<Token> read_all(std::string_view input) {
  board::DisplayCodeReader reader(input);
  std::vector<Token> tokens;
  while (auto token = reader.next()) {
    // Copies the bytes so that a token does not depend on the reader, which ends with this
    // function.
    tokens.push_back({token->kind, std::string(token->bytes), token->attribute});
  }
  return tokens;
}

struct Case {
  const char* input;
  std::vector<Token> tokens;
};

TEST(DisplayCodeReader, SplitsCodesFromTextAsTheBoardReadsThem) {
  // A malformed code keeps four bytes when two hex digits follow the x, as in @X0f, and two bytes
  // otherwise: @XZ1 gives @X and then the text Z1. A lower-case x without two digits, as in
  // @xylophone, is plain text.
  const Case cases[] = {
      {"", {}},
      {"plain", {{Kind::text, "plain"}}},
      {"@X0Ftext", {{Kind::colour, "@X0F", 0x0F}, {Kind::text, "text"}}},
      // Background digits 8-F are the blink bit with background 0-7.
      {"@X9E@XF0", {{Kind::colour, "@X9E", 0x9E}, {Kind::colour, "@XF0", 0xF0}}},
      {"a@CLS@b@PAUSE@",
       {{Kind::text, "a"},
        {Kind::clear_screen, "@CLS@"},
        {Kind::text, "b"},
        {Kind::pause, "@PAUSE@"}}},
      // Other codes, lone '@' and a code cut short at the end are text.
      {"@USER@ @ a@b@", {{Kind::text, "@USER@ @ a@b@"}}},
      {"@@X01", {{Kind::text, "@"}, {Kind::colour, "@X01", 0x01}}},
      {"@CLS", {{Kind::text, "@CLS"}}},
      // Lower-case hex and a lower-case x make no colour, nor do non-digits.
      {"@X0f!", {{Kind::malformed_colour, "@X0f"}, {Kind::text, "!"}}},
      {"@x0F", {{Kind::malformed_colour, "@x0F"}}},
      {"@XZ1", {{Kind::malformed_colour, "@X"}, {Kind::text, "Z1"}}},
      {"ab@X1", {{Kind::text, "ab"}, {Kind::malformed_colour, "@X"}, {Kind::text, "1"}}},
      {"@xylophone", {{Kind::text, "@xylophone"}}},
      {"\xCD\x01@X07\r",
       {{Kind::text, "\xCD\x01"}, {Kind::colour, "@X07", 0x07}, {Kind::text, "\r"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_all(c.input), c.tokens) << c.input;
}

TEST(DisplayCodeReader, ReadsTheWritersCodesAsTheirColours) {
  using Codes = board::ColourCodeSet;
  const std::pair<const char*, int> codes[] = {{Codes::blue, 0x01},
                                               {Codes::light_red, 0x0C},
                                               {Codes::yellow, 0x0E},
                                               {Codes::white, 0x0F},
                                               {Codes::light_grey, 0x07}};
  for (const auto& [code, attribute] : codes) {
    EXPECT_EQ(read_all(code), (std::vector<Token>{{Kind::colour, code, attribute}}));
  }
  EXPECT_EQ(read_all(Codes::clear_screen)[0].kind, Kind::clear_screen);
  EXPECT_EQ(read_all(Codes::pause)[0].kind, Kind::pause);
}

}  // namespace
