// Code page 437: its glyphs as UTF-8, the way back for typed characters, the stand-ins for
// terminals that lack a glyph; and the UTF-8 codec.
#include "text/code_page.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace host {
namespace {

// What the PC's character generator draws for bytes 01h-1Fh: symbols, not controls.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

// Bytes 80h-FFh; FFh (a no-break space) is drawn as a plain blank.
constexpr std::array<char32_t, 128> kHighGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x0020,  // F8-FF
};

constexpr char32_t kHouse = 0x2302;  // 7Fh

constexpr char32_t code_point_of(std::size_t byte) {
  if (byte < 0x20) return kLowGlyphs[byte];
  if (byte < 0x7F) return static_cast<char32_t>(byte);
  if (byte == 0x7F) return kHouse;
  return kHighGlyphs[byte - 0x80];
}

struct Utf8Glyph {
  char bytes[3] = {};
  std::uint8_t size = 0;
};

// Every glyph lies in the Basic Multilingual Plane, so three bytes always do.
constexpr Utf8Glyph encode_utf8(char32_t cp) {
  Utf8Glyph glyph;
  if (cp < 0x80) {
    glyph.bytes[0] = static_cast<char>(cp);
    glyph.size = 1;
  } else if (cp < 0x800) {
    glyph.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    glyph.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    glyph.size = 2;
  } else {
    glyph.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    glyph.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    glyph.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    glyph.size = 3;
  }
  return glyph;
}

constexpr std::array<Utf8Glyph, 256> kGlyphs = [] {
  std::array<Utf8Glyph, 256> glyphs{};
  for (std::size_t byte = 0; byte < glyphs.size(); ++byte) {
    glyphs[byte] = encode_utf8(code_point_of(byte));
  }
  return glyphs;
}();

struct Reverse {
  char32_t code_point;
  std::uint8_t byte;
};

// Characters that look like a glyph of the code page and are typed in its place.
constexpr std::array<Reverse, 12> kLookAlikes = {{
    {0x00A0, 0xFF},  // no-break space
    {0x03B2, 0xE1},  // Greek beta, drawn as sharp s
    {0x03BC, 0xE6},  // Greek mu, drawn as micro sign
    {0x2126, 0xEA},  // Ohm sign
    {0x2211, 0xE4},  // n-ary summation
    {0x2205, 0xED},  // empty set
    {0x03D5, 0xED},  // phi symbol
    {0x00F8, 0xED},  // o with stroke
    {0x2208, 0xEE},  // element of
    {0x03F5, 0xEE},  // lunate epsilon
    {0x212B, 0x8F},  // Angstrom sign
    {0x22C5, 0xFA},  // dot operator
}};

// Glyphs of bytes 80h-FEh plus the look-alikes, sorted for lookup. The pictures of 01h-1Fh
// and 7Fh are left out: a pasted picture must never act as a control key.
constexpr std::size_t kReverseSize = 127 + kLookAlikes.size();

constexpr std::array<Reverse, kReverseSize> kReverse = [] {
  std::array<Reverse, kReverseSize> table{};
  std::size_t n = 0;
  for (std::size_t byte = 0x80; byte < 0xFF; ++byte) {
    table[n++] = {code_point_of(byte), static_cast<std::uint8_t>(byte)};
  }
  for (const Reverse& extra : kLookAlikes) table[n++] = extra;
  std::sort(table.begin(), table.end(),
            [](const Reverse& a, const Reverse& b) { return a.code_point < b.code_point; });
  return table;
}();

static_assert(std::adjacent_find(kReverse.begin(), kReverse.end(),
                                 [](const Reverse& a, const Reverse& b) {
                                   return a.code_point == b.code_point;
                                 }) == kReverse.end(),
              "a code point maps to one byte only");

// How many bytes a UTF-8 lead byte starts; 0 for one that cannot lead.
std::size_t utf8_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
bool valid_second(std::uint8_t lead, std::uint8_t second) {
  const std::uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const std::uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  return second >= low && second <= high;
}

}  // namespace

char dec_line_drawing(std::uint8_t byte) {
  constexpr std::string_view kBoxes =
      "aaaxuuukkuxkjjjk"  // B0-BF
      "mvwtqnttmlvwtqnv"  // C0-CF
      "vwwmmllnnjl";      // D0-DA
  if (byte < 0xB0 || byte - 0xB0 >= static_cast<int>(kBoxes.size())) return 0;
  return kBoxes[byte - 0xB0];
}

char ascii_look_alike(std::uint8_t byte) {
  constexpr std::string_view kLow =
      " oo****.#o#*****"   // 00-0F: faces, suits, bullets, the sexes, notes, sun
      "><|!PS_|^v><L-^v";  // 10-1F: pointers, arrows, pilcrow, section, bar, angle
  constexpr std::string_view kHigh =
      "CueaaaaceeeiiiAA"    // 80-8F: accented letters
      "E??ooouuyOUcLYPf"    // 90-9F: ae, AE; cent, pound, yen, peseta, florin
      "aiounNao?--\?\?!<>"  // A0-AF: inverted ?, not signs, halves and quarters, guillemets
      ".:#|++++++|+++++"    // B0-BF: shades, lines
      "++++-++++++++=++"    // C0-CF
      "+++++++++++#####"    // D0-DF: lines, blocks
      "aB?nEout?O?d?oen"    // E0-EF: Greek letters, infinity, intersection
      "=+><()/~o..vn2# ";   // F0-FF: relations, degree, dots, root, square, blank
  static_assert(kLow.size() == 32 && kHigh.size() == 128);
  if (byte < 0x20) return kLow[byte];
  if (byte < 0x7F) return static_cast<char>(byte);
  if (byte == 0x7F) return '^';  // the house
  return kHigh[byte - 0x80];
}

char32_t cp437_glyph_code_point(std::uint8_t byte) {
  return code_point_of(byte);
}

std::string_view cp437_glyph(std::uint8_t byte) {
  const Utf8Glyph& glyph = kGlyphs[byte];
  return {glyph.bytes, glyph.size};
}

// ASCII is the same on the PC, control codes included (Ctrl-A is 1 there as here).
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point) {
  if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
  const auto it =
      std::lower_bound(kReverse.begin(), kReverse.end(), code_point,
                       [](const Reverse& entry, char32_t cp) { return entry.code_point < cp; });
  if (it == kReverse.end() || it->code_point != code_point) return std::nullopt;
  return it->byte;
}

void append_utf8(std::string& out, char32_t code_point) {
  const Utf8Glyph glyph = encode_utf8(code_point);
  out.append(glyph.bytes, glyph.size);
}

DecodedChar decode_utf8(std::string_view bytes) {
  using Status = DecodedChar::Status;
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  const std::size_t length = utf8_length(lead);
  if (length == 0) return {Status::malformed, 1, 0};
  char32_t code_point = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return {Status::incomplete, i, 0};
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    const bool fits = i == 1 ? valid_second(lead, byte) : (byte & 0xC0) == 0x80;
    if (!fits) return {Status::malformed, i, 0};
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return {Status::well_formed, length, code_point};
}

}  // namespace host
