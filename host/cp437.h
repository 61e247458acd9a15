// Code page 437 as drawn on a PC screen: every byte 0-255 is a glyph.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

// The UTF-8 text of the glyph of `byte` (1-3 bytes). 0x00 and 0xFF are blanks; 0x01-0x1F
// and 0x7F are the PC's symbols (U+263A ... U+2302), never control characters.
std::string_view cp437_glyph(std::uint8_t byte);

// The code page 437 byte for a Unicode code point typed on the keyboard, or nullopt when the
// code page has no such character. Look-alikes map many-to-one (both U+00DF and U+03B2 give E1h).
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);

}  // namespace host
