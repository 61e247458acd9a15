// The display codes a board interprets when it shows a display file to its callers: colour
// ("@X" and two upper-case hexadecimal digits, background then foreground), clear screen
// and pause. The bulletin writer's fixed set, and a reader that splits text into codes and
// the text between them as the board does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace board {

// The codes the bulletin writer puts into its file, as they stand there.
struct ColourCodeSet {
  static constexpr const char* blue = "@X01";
  static constexpr const char* light_red = "@X0C";
  static constexpr const char* yellow = "@X0E";
  static constexpr const char* white = "@X0F";
  static constexpr const char* light_grey = "@X07";
  static constexpr const char* clear_screen = "@CLS@";
  static constexpr const char* pause = "@PAUSE@";
};

// Bytes 0-31 and 127 in text: a caller's terminal acts on them instead of showing them.
constexpr bool is_control_byte(std::uint8_t byte) {
  return byte < 0x20 || byte == 0x7F;
}

struct DisplayToken {
  enum class Kind {
    text,              // bytes shown as they stand
    colour,            // a colour code; `attribute` holds its colours
    clear_screen,      // @CLS@
    pause,             // @PAUSE@
    malformed_colour,  // "@X" or "@x" that makes no colour code; shown as text
  };
  Kind kind = Kind::text;
  std::string_view bytes;  // the token's bytes in the input
  // For a colour: the PC attribute byte, which the code's two digits spell: bits 0-3
  // foreground, 4-6 background, 7 blink (a background digit 8-F).
  std::uint8_t attribute = 0;
};

// Reads `input` token by token. Every byte belongs to exactly one token, in order; a '@'
// that starts no code is text, as are other @...@ codes and lower-case hex digits.
// With `more_follows`, `input` is a piece of a longer text: the reader stops before a tail
// that the next bytes could still make a code of (at most 6 bytes from a '@'), so that the
// tokens are those of the whole text; that tail goes in front of the next piece.
class DisplayCodeReader {
 public:
  explicit DisplayCodeReader(std::string_view input, bool more_follows = false)
      : input_(input), more_follows_(more_follows) {}
  std::optional<DisplayToken> next();
  // Where the next token starts: with `more_follows`, after the last, the bytes taken.
  std::size_t offset() const { return position_; }

 private:
  std::optional<DisplayToken> code_at(std::size_t at) const;
  bool undecided(std::size_t at) const;

  std::string_view input_;
  bool more_follows_;
  std::size_t position_ = 0;
};

}  // namespace board
