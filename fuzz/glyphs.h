// The code page 437 glyphs as the terminal receives them: strict UTF-8, one code point each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace fuzzing {

// The code point of a strict UTF-8 character at the front of `bytes` and its length in
// bytes; nullopt for a malformed, overlong, surrogate or cut-off form.
struct Utf8Char {
  char32_t code_point;
  std::size_t length;
};
std::optional<Utf8Char> decode_utf8(std::string_view bytes);

// The code point that host::cp437_glyph gives for `byte`.
char32_t glyph_code_point(std::uint8_t byte);

// The length of the glyph of some byte 0-255 at the front of `bytes`, or 0 when what is
// there is not one.
std::size_t glyph_length(std::string_view bytes);

// The code point of a glyph that glyph_length accepted.
char32_t decode_glyph(std::string_view glyph);

}  // namespace fuzzing
