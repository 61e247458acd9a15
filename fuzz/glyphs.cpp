/*
 * Converts between code page 437 bytes and the UTF-8 a terminal receives for them. The strict
 * decoder feeds a table from byte to code point, built on first use from the host's glyph strings.
 * A sorted copy of that table tells which characters in an output stream are glyphs at all.
 */
#include "fuzz/glyphs.h"

#include <algorithm>
#include <array>

#include "text/charset.h"

namespace fuzzing {
namespace {

// Sorted code points of the 256 glyphs, for the look-up of what the terminal receives.
std::array<char32_t, 256> sorted_glyphs() {
  std::array<char32_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) table[byte] = glyph_code_point(byte);
  std::sort(table.begin(), table.end());
  return table;
}

}  // namespace

std::optional<Utf8Char> decode_utf8(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  if (lead < 0x80) return Utf8Char{lead, 1};
  std::size_t length = 0;
  char32_t minimum = 0;
  // The lead byte fixes the length and the smallest code point that needs it, so an overlong form
  // such as C0 80 (which decodes to 0) falls below the minimum and is refused.
  if (lead >= 0xC0 && lead <= 0xDF) {
    length = 2;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4;
    minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  // The mask keeps the lead's payload bits: 1F, 0F or 07 for lengths 2, 3 and 4. E2 96 91 goes 2,
  // 96h, then 2591h.
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  if (code_point < minimum || code_point > 0x10FFFF) return std::nullopt;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return std::nullopt;
  return Utf8Char{code_point, length};
}

char32_t glyph_code_point(std::uint8_t byte) {
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> code_points{};
    for (int b = 0; b < 256; ++b) {
      const std::string_view glyph = host::cp437_glyph(static_cast<std::uint8_t>(b));
      const std::optional<Utf8Char> decoded = decode_utf8(glyph);
      // Zero marks a byte whose glyph string is not exactly one valid character.
      code_points[b] = decoded && decoded->length == glyph.size() ? decoded->code_point : 0;
    }
    return code_points;
  }();
  return table[byte];
}

std::size_t glyph_length(std::string_view bytes) {
  static const std::array<char32_t, 256> glyphs = sorted_glyphs();
  const std::optional<Utf8Char> decoded = decode_utf8(bytes);
  // Code point 0 is refused before the search, as the table may hold it as that marker.
  if (!decoded || decoded->code_point == 0) return 0;
  return std::binary_search(glyphs.begin(), glyphs.end(), decoded->code_point) ? decoded->length
                                                                               : 0;
}

char32_t decode_glyph(std::string_view glyph) {
  return decode_utf8(glyph)->code_point;
}

}  // namespace fuzzing
