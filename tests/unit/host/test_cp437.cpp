/*
 * Checks the two directions of the code page table: cp437_glyph from a byte to UTF-8 text, and
 * cp437_from_unicode from a code point back to a byte. The glyph tests decode the text with a
 * small decoder of their own, so they compare code points and do not lean on the code under test.
 * Fixed samples, the system's iconv and a round trip each cover a different range of bytes. The
 * two directions are not exact inverses, since several code points may share one byte.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/cp437.h"

namespace {

// One UTF-8 character to its code point; nullopt unless `text` is exactly one valid one.
std::optional<char32_t> decode_one_utf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  // A lead byte of 80h to BFh is a continuation byte, and C0h or C1h could only begin an overlong
  // form; both get length 0 and are refused.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || text.size() != length) return std::nullopt;
  // The mask keeps the lead byte's payload: 1Fh for two bytes, 0Fh for three, 07h for four. E2 98
  // BA gives 2, then 98h, then 263Ah.
  char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte & 0x3F);
  }
  return cp;
}

TEST(Cp437Glyph, SpotChecks) {
  const struct {
    std::uint8_t byte;
    char32_t code_point;
  } cases[] = {
      {0x00, 0x0020}, {0x01, 0x263A}, {0x02, 0x263B}, {0x03, 0x2665}, {0x07, 0x2022},
      {0x08, 0x25D8}, {0x0A, 0x25D9}, {0x0D, 0x266A}, {0x10, 0x25BA}, {0x11, 0x25C4},
      {0x1B, 0x2190}, {0x1F, 0x25BC}, {0x20, 0x0020}, {0x41, 0x0041}, {0x7E, 0x007E},
      {0x7F, 0x2302}, {0x80, 0x00C7}, {0x82, 0x00E9}, {0xB3, 0x2502}, {0xCD, 0x2550},
      {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xE6, 0x00B5}, {0xFE, 0x25A0}, {0xFF, 0x0020},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_one_utf8(host::cp437_glyph(c.byte)), c.code_point)
        << "byte " << static_cast<int>(c.byte);
  }
}

// No byte may reach the terminal as a control character, C0 or C1.
TEST(Cp437Glyph, EveryByteIsOnePrintableCharacter) {
  // The counter is an int because a std::uint8_t would wrap to 0 after 255 and never end the loop.
  for (int byte = 0; byte < 256; ++byte) {
    const auto cp = decode_one_utf8(host::cp437_glyph(static_cast<std::uint8_t>(byte)));
    ASSERT_TRUE(cp.has_value()) << "byte " << byte;
    EXPECT_GE(*cp, 0x20u) << "byte " << byte;
    EXPECT_FALSE(*cp >= 0x7F && *cp <= 0x9F) << "byte " << byte;
  }
}

// The system's converter knows the printable half of the code page; ours must agree there.
TEST(Cp437Glyph, AgreesWithIconvOnPrintableBytes) {
  iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter";
  // Below 20h and at 7Fh the table draws glyphs where a converter may keep control characters, and
  // FFh is a plain space here but a no-break space in Unicode's mapping, so these bytes are left
  // out.
  for (int byte = 0x20; byte < 0xFF; ++byte) {
    if (byte == 0x7F) continue;
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    // iconv moves both pointers and counts both sizes down, so each byte needs fresh ones. What is
    // left of the 8 output bytes gives the length: 5 left means a glyph of 3 bytes.
    char* in_ptr = in;
    char* out_ptr = out;
    std::size_t in_left = 1, out_left = sizeof out;
    ASSERT_NE(iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left), static_cast<size_t>(-1));
    EXPECT_EQ(host::cp437_glyph(static_cast<std::uint8_t>(byte)),
              std::string_view(out, sizeof out - out_left))
        << "byte " << byte;
  }
  iconv_close(converter);
}

TEST(Cp437FromUnicode, EveryGlyphMapsBackToItsByte) {
  // Bytes 0 and 255 are both shown as a space, which maps back to 20h, so neither can make the
  // round trip.
  for (int byte = 1; byte <= 254; ++byte) {
    const auto cp = decode_one_utf8(host::cp437_glyph(static_cast<std::uint8_t>(byte)));
    ASSERT_TRUE(cp.has_value());
    EXPECT_EQ(host::cp437_from_unicode(*cp), byte) << "byte " << byte;
  }
}

TEST(Cp437FromUnicode, AsciiIsItself) {
  // Control codes keep their own value too, so byte 01h is reached both from U+0001 and from its
  // glyph U+263A.
  for (char32_t cp = 0; cp < 0x80; ++cp) EXPECT_EQ(host::cp437_from_unicode(cp), cp);
}

TEST(Cp437FromUnicode, LookAlikesShareAByte) {
  const struct {
    char32_t code_point;
    std::uint8_t byte;
  } cases[] = {
      {0x00DF, 0xE1}, {0x03B2, 0xE1},                  // sharp s, beta
      {0x00B5, 0xE6}, {0x03BC, 0xE6},                  // micro, mu
      {0x03A9, 0xEA}, {0x2126, 0xEA},                  // omega, ohm
      {0x03A3, 0xE4}, {0x2211, 0xE4},                  // sigma, summation
      {0x03C6, 0xED}, {0x03D5, 0xED}, {0x2205, 0xED},  // phi, phi symbol, empty set
      {0x00F8, 0xED},                                  // o with stroke
      {0x03B5, 0xEE}, {0x2208, 0xEE},                  // epsilon, element of
      {0x00C5, 0x8F}, {0x212B, 0x8F},                  // A ring, angstrom
      {0x00A0, 0xFF},                                  // no-break space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::cp437_from_unicode(c.code_point), c.byte)
        << "U+" << std::hex << static_cast<std::uint32_t>(c.code_point);
  }
}

TEST(Cp437FromUnicode, CharactersTheCodePageLacks) {
  // C1 controls must not pass through as the byte of equal value: 9Bh is a cent sign in the code
  // page. A surrogate and a value past U+10FFFF get nullopt like a character that is merely
  // lacking.
  for (const char32_t cp :
       {char32_t{0x0080}, char32_t{0x009B}, char32_t{0x0100}, char32_t{0x20AC}, char32_t{0x263D},
        char32_t{0xD800}, char32_t{0xFFFD}, char32_t{0x1F600}, char32_t{0x110000}}) {
    EXPECT_EQ(host::cp437_from_unicode(cp), std::nullopt)
        << "U+" << std::hex << static_cast<std::uint32_t>(cp);
  }
}

}  // namespace
