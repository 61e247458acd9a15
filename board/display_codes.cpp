#include "board/display_codes.h"

namespace board {

namespace {

constexpr std::string_view kColourPrefix = "@X";
constexpr std::size_t kColourCodeLength = 4;

// The value of an upper-case hexadecimal digit, or -1; lower case is no digit to the board.
int upper_hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

bool any_hex_digit(char digit) {
  return upper_hex_value(digit) >= 0 || (digit >= 'a' && digit <= 'f');
}

}  // namespace

std::optional<DisplayToken> DisplayCodeReader::next() {
  if (position_ >= input_.size() || undecided(position_)) return std::nullopt;
  if (std::optional<DisplayToken> code = code_at(position_)) {
    position_ += code->bytes.size();
    return code;
  }
  // Text runs up to the next '@' that starts a code; a '@' that starts none joins the text.
  std::size_t end = position_ + 1;
  while (end < input_.size()) {
    end = input_.find('@', end);
    if (end == std::string_view::npos) {
      end = input_.size();
      break;
    }
    if (undecided(end) || code_at(end)) break;
    ++end;
  }
  DisplayToken text{DisplayToken::Kind::text, input_.substr(position_, end - position_)};
  position_ = end;
  return text;
}

// Whether the bytes from `at` to the end of a piece could still begin a code: a proper
// beginning of @CLS@ or @PAUSE@, or "@X" / "@x" with fewer than its two digits.
bool DisplayCodeReader::undecided(std::size_t at) const {
  if (!more_follows_) return false;
  const std::string_view rest = input_.substr(at);
  if (rest.size() >= std::string_view(ColourCodeSet::pause).size()) return false;
  for (const std::string_view code :
       {std::string_view(ColourCodeSet::clear_screen), std::string_view(ColourCodeSet::pause)}) {
    if (rest.size() < code.size() && code.starts_with(rest)) return true;
  }
  return rest.size() < kColourCodeLength && rest.size() >= 2 && rest[0] == '@' &&
         (rest[1] == 'X' || rest[1] == 'x');
}

// The code that starts at `at`, if one does.
std::optional<DisplayToken> DisplayCodeReader::code_at(std::size_t at) const {
  const std::string_view rest = input_.substr(at);
  using Kind = DisplayToken::Kind;
  if (rest.size() < 2 || rest[0] != '@') return std::nullopt;
  // The second byte tells which code it can be, so that each '@' costs one comparison.
  if (rest[1] == 'C' || rest[1] == 'P') {
    const auto [code, kind] =
        rest[1] == 'C'
            ? std::pair{std::string_view(ColourCodeSet::clear_screen), Kind::clear_screen}
            : std::pair{std::string_view(ColourCodeSet::pause), Kind::pause};
    if (rest.starts_with(code)) return DisplayToken{kind, rest.substr(0, code.size())};
    return std::nullopt;
  }
  if (rest[1] != 'X' && rest[1] != 'x') return std::nullopt;
  if (rest.size() >= kColourCodeLength && rest.starts_with(kColourPrefix)) {
    const int background = upper_hex_value(rest[2]);
    const int foreground = upper_hex_value(rest[3]);
    if (background >= 0 && foreground >= 0) {
      return DisplayToken{Kind::colour, rest.substr(0, kColourCodeLength),
                          static_cast<std::uint8_t>(background << 4 | foreground)};
    }
  }
  // Upper-case @X that makes no code was meant as one; lower-case @x only with two digits.
  const bool digits =
      rest.size() >= kColourCodeLength && any_hex_digit(rest[2]) && any_hex_digit(rest[3]);
  if (rest[1] == 'x' && !digits) return std::nullopt;
  return DisplayToken{Kind::malformed_colour, rest.substr(0, digits ? kColourCodeLength : 2)};
}

}  // namespace board
