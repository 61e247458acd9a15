// Code page 437, the set every text inside the programs is in (every byte 0-255 is a glyph),
// and the UTF-8 codec its glyphs are drawn in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// ASCII letter case, the only case that names and codeset names fold; every other byte is
// itself.
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// --- Code page 437 --------------------------------------------------------------------------

// The code point of the glyph a PC draws for `byte`. 0x00 and 0xFF are blanks; 0x01-0x1F
// and 0x7F are the PC's symbols (U+263A ... U+2302), never control characters.
char32_t cp437_glyph_code_point(std::uint8_t byte);

// That glyph as UTF-8 (1-3 bytes).
std::string_view cp437_glyph(std::uint8_t byte);

// The code page 437 byte for a Unicode character, or nullopt when the code page has no such
// character. ASCII is itself; the pictures of bytes 01h-1Fh and 7Fh (U+263A, U+266A, ...) are
// not taken for those bytes, so control codes come only from control keys. Look-alikes map
// many-to-one (both U+00DF and U+03B2 give E1h).
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);

// The DEC special-graphics character that draws box-drawing and shade bytes B0h-DAh ("q" the
// horizontal line, "x" the vertical, "a" the checkerboard; double lines as single ones); 0
// for any other byte.
char dec_line_drawing(std::uint8_t byte);

// What stands in for a glyph that a terminal can draw in no other way: an ASCII character
// that looks like it (a letter without its accent, a line as "-", "|" or "+"), else "?".
char ascii_look_alike(std::uint8_t byte);

// --- UTF-8 and the characters of other sets -------------------------------------------------

// The character at the front of some bytes of a set. In UTF-8, well formed means the shortest
// form of a code point up to U+10FFFF that is not a surrogate.
struct DecodedChar {
  enum class Status { well_formed, malformed, incomplete } status = Status::malformed;
  // Bytes it takes: the whole character; for a malformed one, the bytes up to the one that
  // broke it (at least 1); for an incomplete one, all there is.
  std::size_t length = 1;
  char32_t code_point = 0;
};

// Decodes the UTF-8 character that starts `bytes` (not empty). `incomplete` only when `bytes`
// ends inside a character that more bytes could still complete.
DecodedChar decode_utf8(std::string_view bytes);

// Appends the UTF-8 form of a code point up to U+FFFF (every code page glyph lies there).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace host
