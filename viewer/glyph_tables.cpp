/*
 * Builds three 256-entry tables indexed by the byte itself. Each is a function-local static,
 * filled on the first call and shared by reference from then on, so a lookup costs one index.
 */
#include "viewer/glyph_tables.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "board/display_codes.h"
#include "text/charset.h"

namespace viewer {

namespace {

GlyphBytes entry(std::string_view bytes) {
  GlyphBytes glyph{};
  // The copy has no bounds check: an entry must fit GlyphBytes, and "&amp;" already needs five
  // bytes.
  std::copy(bytes.begin(), bytes.end(), glyph.bytes);
  glyph.length = static_cast<std::uint8_t>(bytes.size());
  return glyph;
}

GlyphTable glyph_table(bool html) {
  GlyphTable table{};
  // An int counter, because a std::uint8_t would wrap from 255 to 0 and never end the loop.
  for (int byte = 0; byte < 256; ++byte) {
    std::string_view bytes = host::cp437_glyph(static_cast<std::uint8_t>(byte));
    if (html && byte == '<') bytes = "&lt;";
    if (html && byte == '>') bytes = "&gt;";
    if (html && byte == '&') bytes = "&amp;";
    table[static_cast<std::size_t>(byte)] = entry(bytes);
  }
  return table;
}

}  // namespace

const std::array<char, 256>& ansi_cp437_bytes() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> bytes{};
    for (int byte = 0; byte < 256; ++byte) {
      const bool control = board::is_control_byte(static_cast<std::uint8_t>(byte));
      bytes[static_cast<std::size_t>(byte)] = control ? '?' : static_cast<char>(byte);
    }
    return bytes;
  }();
  return table;
}

const GlyphTable& utf8_glyphs() {
  static const GlyphTable table = glyph_table(false);
  return table;
}

const GlyphTable& html_glyphs() {
  static const GlyphTable table = glyph_table(true);
  return table;
}

}  // namespace viewer
