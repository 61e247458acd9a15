#include <gtest/gtest.h>
#include <iconv.h>

#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/charset.h"

namespace {

// One UTF-8 character to its code point; nullopt unless `text` is exactly one valid one.
std::optional<char32_t> decode_one_utf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || text.size() != length) return std::nullopt;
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
  for (int byte = 0x20; byte < 0xFF; ++byte) {
    if (byte == 0x7F) continue;
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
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

// The pictures of 01h-1Fh and 7Fh are no way back to those control bytes.
TEST(Cp437FromUnicode, EveryGlyphButTheControlPicturesMapsBackToItsByte) {
  for (int byte = 1; byte <= 254; ++byte) {
    const auto cp = decode_one_utf8(host::cp437_glyph(static_cast<std::uint8_t>(byte)));
    ASSERT_TRUE(cp.has_value());
    const bool picture = byte < 0x20 || byte == 0x7F;
    EXPECT_EQ(host::cp437_from_unicode(*cp), picture ? std::nullopt : std::optional<int>(byte))
        << "byte " << byte;
  }
}

TEST(Cp437FromUnicode, AsciiIsItself) {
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
      {0x00B7, 0xFA}, {0x22C5, 0xFA},                  // middle dot, dot operator
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::cp437_from_unicode(c.code_point), c.byte)
        << "U+" << std::hex << static_cast<std::uint32_t>(c.code_point);
  }
}

TEST(Cp437FromUnicode, CharactersTheCodePageLacks) {
  for (const char32_t cp :
       {char32_t{0x0080}, char32_t{0x009B}, char32_t{0x0100}, char32_t{0x20AC}, char32_t{0x263D},
        char32_t{0xD800}, char32_t{0xFFFD}, char32_t{0x1F600}, char32_t{0x110000}}) {
    EXPECT_EQ(host::cp437_from_unicode(cp), std::nullopt)
        << "U+" << std::hex << static_cast<std::uint32_t>(cp);
  }
}

// --- The locale's set ----------------------------------------------------------------------

using host::Charset;

// One charset a test, built as the locale's would be.
struct Sets {
  Charset utf8{"UTF-8"};
  Charset latin1{"ISO-8859-1"};
  Charset ascii{"ANSI_X3.4-1968"};
  Charset ascii_plain{"ANSI_X3.4-1968", false};  // a terminal without DEC special graphics
  Charset cp437{"IBM437"};
  Charset koi8{"KOI8-R"};  // box drawing among its bytes 80h-9Fh
};

std::string glyph_of(const Charset& set, std::uint8_t byte) {
  const Charset::Glyph glyph = set.glyph(byte);
  return (glyph.line_drawing ? "dec:" : "") + std::string(glyph.bytes);
}

TEST(CharsetGlyph, EachByteAsTheTerminalsSetDrawsIt) {
  const Sets sets;
  struct Case {
    const Charset& set;
    std::uint8_t byte;
    std::string glyph;
  };
  const Case cases[] = {
      {sets.utf8, 0xCD, "\xe2\x95\x90"},
      {sets.utf8, 0x01, "\xe2\x98\xba"},
      {sets.utf8, 0x82, "\xc3\xa9"},
      // The code page itself: the bytes, the pictures of 01h-1Fh and 7Fh as look-alikes.
      {sets.cp437, 0xCD, "\xcd"},
      {sets.cp437, 0x82, "\x82"},
      {sets.cp437, 0x9A, "\x9a"},
      {sets.cp437, 0x9B, "c"},  // CSI to an 8-bit terminal: the cent sign's look-alike
      {sets.cp437, 0x00, " "},
      {sets.cp437, 0x01, "o"},
      {sets.cp437, 0x1B, "<"},
      {sets.cp437, 0x0D, "*"},
      {sets.cp437, 0x7F, "^"},
      // Latin-1: its own glyphs where it has them, lines through DEC special graphics.
      {sets.latin1, 0x82, "\xe9"},
      {sets.latin1, 0xE1, "\xdf"},
      {sets.latin1, 0x14, "\xb6"},
      {sets.latin1, 0xF8, "\xb0"},
      {sets.latin1, 0xFF, " "},
      {sets.latin1, 0xCD, "dec:q"},
      {sets.latin1, 0xC4, "dec:q"},
      {sets.latin1, 0xBA, "dec:x"},
      {sets.latin1, 0xC9, "dec:l"},
      {sets.latin1, 0xBC, "dec:j"},
      {sets.latin1, 0xCE, "dec:n"},
      {sets.latin1, 0xB1, "dec:a"},
      {sets.latin1, 0xDB, "#"},  // a block: no DEC form
      {sets.latin1, 0xE0, "a"},  // alpha's look-alike
      {sets.latin1, 0xEC, "?"},  // infinity: none
      {sets.latin1, 0x01, "o"},
      // ASCII: only the ASCII half; without DEC graphics, lines as look-alikes.
      {sets.ascii, 0x82, "e"},
      {sets.ascii, 0xCD, "dec:q"},
      {sets.ascii, 0x41, "A"},
      {sets.ascii_plain, 0xCD, "="},
      {sets.ascii_plain, 0xC4, "-"},
      {sets.ascii_plain, 0xB3, "|"},
      {sets.ascii_plain, 0xC9, "+"},
      {sets.ascii_plain, 0xB2, "#"},
      // KOI8-R has the line at 80h, which a terminal of that set would take for a C1 control.
      {sets.koi8, 0xC4, "dec:q"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glyph_of(c.set, c.byte), c.glyph) << "byte " << static_cast<int>(c.byte);
  }
}

// On a terminal whose set is not UTF-8, no glyph takes more than one cell or sends a control.
// UTF-8 builds its tables its own quicker way: every byte as the code page's tables have it.
TEST(CharsetGlyph, Utf8DrawsAndWritesEveryByteAsTheCodePageTables) {
  const Charset utf8("UTF-8");
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<std::uint8_t>(value);
    EXPECT_EQ(utf8.glyph(byte).bytes, host::cp437_glyph(byte)) << "byte " << value;
    EXPECT_FALSE(utf8.glyph(byte).line_drawing) << "byte " << value;
    std::string text;
    if (value < 0x80) {
      text = std::string(1, static_cast<char>(value));
    } else {
      host::append_utf8(text, value == 0xFF ? 0xA0 : host::cp437_glyph_code_point(byte));
    }
    EXPECT_EQ(utf8.to_host(std::string(1, static_cast<char>(value))), text) << "byte " << value;
  }
  EXPECT_FALSE(utf8.uses_line_drawing());
  EXPECT_FALSE(utf8.seven_bit());
}

TEST(CharsetGlyph, OtherSetsGiveOneSafeByteAGlyph) {
  const Sets sets;
  for (const Charset* set : {&sets.latin1, &sets.ascii, &sets.ascii_plain, &sets.koi8}) {
    for (int byte = 0; byte < 256; ++byte) {
      const Charset::Glyph glyph = set->glyph(static_cast<std::uint8_t>(byte));
      ASSERT_EQ(glyph.bytes.size(), 1u) << "byte " << byte;
      const auto sent = static_cast<std::uint8_t>(glyph.bytes[0]);
      EXPECT_TRUE(sent >= 0x20 && sent != 0x7F && !(sent >= 0x80 && sent <= 0x9F))
          << "byte " << byte;
      if (glyph.line_drawing) {
        EXPECT_TRUE(sent >= 0x60 && sent <= 0x7E) << "byte " << byte;
      }
    }
  }
  EXPECT_FALSE(sets.ascii_plain.uses_line_drawing());
  EXPECT_FALSE(sets.utf8.uses_line_drawing());
  EXPECT_TRUE(sets.latin1.uses_line_drawing());
}

// Every set iconv knows, its name as iconv lists it and in lower case: no glyph is a control
// of a terminal of that set. A UTF-8 glyph is one character that is no C0, DEL or C1 control;
// any other is one byte that is not 00h-1Fh or 7Fh, nor 80h-9Fh unless the set is the code
// page (and never 9Bh).
TEST(CharsetGlyph, NoSetIconvKnowsSendsAControl) {
  std::vector<std::string> names;
  std::FILE* listing = ::popen("iconv -l", "r");
  ASSERT_NE(listing, nullptr);
  std::string word;
  for (int c = std::fgetc(listing);; c = std::fgetc(listing)) {
    if (c == EOF || c == ',' || std::isspace(c)) {
      while (!word.empty() && word.back() == '/') word.pop_back();
      if (!word.empty()) names.push_back(word);
      word.clear();
      if (c == EOF) break;
    } else {
      word.push_back(static_cast<char>(c));
    }
  }
  ::pclose(listing);
  ASSERT_GT(names.size(), 100u);
  for (const std::string& listed : names) {
    std::string lower = listed;
    for (char& c : lower) c = host::ascii_lower(c);
    for (const std::string& name : {listed, lower}) {
      const Charset set(name);
      for (int byte = 0; byte < 256; ++byte) {
        const Charset::Glyph glyph = set.glyph(static_cast<std::uint8_t>(byte));
        ASSERT_FALSE(glyph.bytes.empty()) << name << " byte " << byte;
        if (set.kind() == Charset::Kind::utf8) {
          const std::optional<char32_t> cp = decode_one_utf8(glyph.bytes);
          ASSERT_TRUE(cp && *cp >= 0x20 && !(*cp >= 0x7F && *cp <= 0x9F))
              << name << " byte " << byte;
          continue;
        }
        ASSERT_EQ(glyph.bytes.size(), 1u) << name << " byte " << byte;
        const auto sent = static_cast<std::uint8_t>(glyph.bytes[0]);
        const bool c1_shown = set.kind() == Charset::Kind::cp437 && sent != 0x9B;
        ASSERT_TRUE(sent >= 0x20 && sent != 0x7F && (c1_shown || sent < 0x80 || sent > 0x9F))
            << name << " byte " << byte << " sent as " << static_cast<int>(sent);
      }
    }
  }
}

// Sets whose tables put glyphs on control bytes: IBM-932 has the lines at C0 bytes (the
// double vertical at 05h, which makes a terminal send its answerback), IBM-943 the accented
// letters at DEL. Lines go through the DEC set, letters as their look-alikes.
TEST(CharsetGlyph, GlyphsThatASetPutsOnControlBytes) {
  const Charset ibm932("IBM-932");
  const Charset ibm943("IBM-943");
  const Charset ibm943_plain("IBM-943", false);
  EXPECT_EQ(glyph_of(ibm932, 0xBA), "dec:x");
  EXPECT_EQ(glyph_of(ibm932, 0xCD), "dec:q");
  EXPECT_EQ(glyph_of(ibm932, 0xC9), "dec:l");
  EXPECT_EQ(glyph_of(ibm943, 0x82), "e");
  EXPECT_EQ(glyph_of(ibm943, 0x41), "A");
  EXPECT_EQ(glyph_of(ibm943_plain, 0xBA), "|");
}

// Bytes B0h-DAh, the shades and every single and double line, as DEC special graphics draws
// them: the checkerboard, the corners j k l m, the tees t u v w, the cross n, q and x.
TEST(CharsetGlyph, EveryBoxByteInTheDecLineSet) {
  const Charset latin1("ISO-8859-1");
  const std::string_view expected =
      "aaaxuuukkuxkjjjk"  // B0-BF: shades, then right tees and corners
      "mvwtqnttmlvwtqnv"  // C0-CF
      "vwwmmllnnjl";      // D0-DA
  for (int byte = 0xB0; byte <= 0xDA; ++byte) {
    EXPECT_EQ(glyph_of(latin1, static_cast<std::uint8_t>(byte)),
              "dec:" + std::string(1, expected[byte - 0xB0]))
        << std::hex << byte;
  }
  EXPECT_EQ(glyph_of(latin1, 0xDB), "#");  // blocks have no DEC form
}

// Without the DEC set every glyph is its ASCII look-alike: where iconv transliterates the
// glyph into one ASCII letter or digit, that one; lines, blocks and pictures by shape.
TEST(CharsetGlyph, AsciiLookAlikes) {
  // The transliteration below is the locale's: C.UTF-8's while this test runs, then the
  // locale that the tests after it in this process expect.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  struct Restore {
    std::string locale;
    ~Restore() { std::setlocale(LC_CTYPE, locale.c_str()); }
  } restore{before};
  const Charset ascii("ANSI_X3.4-1968", false);
  const iconv_t to_ascii = iconv_open("ASCII//TRANSLIT", "UTF-8");
  ASSERT_NE(to_ascii, reinterpret_cast<iconv_t>(-1));
  int letters = 0;
  for (int byte = 0x80; byte < 0x100; ++byte) {
    std::string in(host::cp437_glyph(static_cast<std::uint8_t>(byte)));
    char out[8];
    char* in_ptr = in.data();
    char* out_ptr = out;
    std::size_t in_left = in.size(), out_left = sizeof out;
    iconv(to_ascii, nullptr, nullptr, nullptr, nullptr);
    const bool converted =
        iconv(to_ascii, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1);
    if (converted && out_ptr - out == 1 && std::isalnum(static_cast<unsigned char>(out[0]))) {
      EXPECT_EQ(glyph_of(ascii, static_cast<std::uint8_t>(byte)), std::string(1, out[0]))
          << std::hex << byte;
      ++letters;
    }
  }
  iconv_close(to_ascii);
  EXPECT_GE(letters, 38);  // the accented letters, the cent sign, the florin, mu, ...
  const struct {
    std::uint8_t byte;
    const char* glyph;
  } shapes[] = {
      {0xB0, "."}, {0xB1, ":"}, {0xB2, "#"}, {0xB3, "|"}, {0xBA, "|"}, {0xC4, "-"}, {0xCD, "="},
      {0xC5, "+"}, {0xDA, "+"}, {0xBC, "+"}, {0xDB, "#"}, {0xDF, "#"}, {0xFE, "#"}, {0xF1, "+"},
      {0xF3, "<"}, {0xF8, "o"}, {0xFA, "."}, {0xFF, " "}, {0x91, "?"}, {0xAB, "?"}, {0xEC, "?"},
      {0x00, " "}, {0x10, ">"}, {0x18, "^"}, {0x1B, "<"}, {0x7F, "^"},
  };
  for (const auto& c : shapes) {
    EXPECT_EQ(glyph_of(ascii, c.byte), c.glyph) << std::hex << static_cast<int>(c.byte);
  }
}

// Codeset names as nl_langinfo or a user spells them: any letter case, with or without
// dashes.
TEST(CharsetKind, CodesetNamesInAnyLetterCase) {
  const struct {
    const char* name;
    Charset::Kind kind;
  } cases[] = {
      {"UTF-8", Charset::Kind::utf8},       {"utf-8", Charset::Kind::utf8},
      {"Utf8", Charset::Kind::utf8},        {"IBM437", Charset::Kind::cp437},
      {"ibm437", Charset::Kind::cp437},     {"Cp437", Charset::Kind::cp437},
      {"437", Charset::Kind::cp437},        {"csPC8CodePage437", Charset::Kind::cp437},
      {"iso-8859-1", Charset::Kind::other},
  };
  for (const auto& c : cases) {
    const Charset set(c.name);
    EXPECT_EQ(set.kind(), c.kind) << c.name;
  }
  EXPECT_EQ(glyph_of(Charset("iso-8859-1"), 0x82), "\xe9");
  EXPECT_EQ(glyph_of(Charset("koi8-r"), 0xC4), "dec:q");
}

TEST(CharsetKeys, TypedCharactersOfTheTerminalsSet) {
  const Sets sets;
  struct Case {
    const Charset& set;
    std::string bytes;
    std::optional<int> byte;
    std::size_t length;
    bool incomplete;
    bool lacking = false;  // a character the code page lacks: the line editor beeps
  };
  const Case cases[] = {
      {sets.latin1, "\xe9", 0x82, 1, false},
      {sets.latin1, "\xdf", 0xE1, 1, false},
      {sets.latin1, "\xb5", 0xE6, 1, false},                // micro sign
      {sets.latin1, "\x9b", std::nullopt, 1, false},        // C1 CSI: never a key
      {sets.latin1, "\xa4", std::nullopt, 1, false, true},  // currency sign: not in the code page
      {sets.ascii, "\xe9", 0x82, 1, false},          // a 7-bit locale's terminal sends Latin-1
      {sets.ascii, "\x90", std::nullopt, 1, false},  // but never a C1 control as a key
      {sets.cp437, "\x82", 0x82, 1, false},
      {sets.utf8, "\xc3\xa9", 0x82, 2, false},
      {sets.utf8, "\xe2\x99\xaa", std::nullopt, 3, false},        // the picture of 0Dh is no Enter
      {sets.utf8, "\xe2\x82\xac", std::nullopt, 3, false, true},  // the euro sign
      {sets.utf8, "\xc2\x9b", std::nullopt, 2, false},            // C1 CSI: no key at all
      {sets.ascii, "\xa4", std::nullopt, 1, false, true},
      {sets.utf8, "\xe2\x95", std::nullopt, 2, true},
      {sets.utf8, "\xe2\x82q", std::nullopt, 2, false},  // cut off: the "q" is a key of its own
  };
  for (const Case& c : cases) {
    const Charset::Typed typed = c.set.decode_key(c.bytes);
    EXPECT_EQ(typed.byte, c.byte) << c.bytes;
    EXPECT_EQ(typed.lacking, c.lacking) << c.bytes;
    EXPECT_EQ(typed.length, c.length) << c.bytes;
    EXPECT_EQ(typed.incomplete, c.incomplete) << c.bytes;
  }
}

TEST(CharsetText, CodePageTextsToTheHostAndBack) {
  const Sets sets;
  struct Case {
    const Charset& set;
    std::string cp437;
    std::string host;
  };
  const Case cases[] = {
      {sets.utf8, "Caf\x82 \xcd", "Caf\xc3\xa9 \xe2\x95\x90"},
      {sets.utf8, "\xff\x01", "\xc2\xa0\x01"},  // a no-break space; a control stays a control
      {sets.latin1, "Caf\x82-\x9an\x8b", "Caf\xe9-\xdcn\xef"},
      {sets.ascii, "Caf\x82", "Caf\x82"},
      {sets.cp437, "Caf\x82", "Caf\x82"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.set.to_host(c.cp437), c.host) << c.cp437;
    EXPECT_EQ(c.set.to_code_page(c.host), c.cp437) << c.cp437;
  }
  // Every byte comes back as itself where the host's set has room for all of them, or none.
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte.push_back(static_cast<char>(byte));
  for (const Charset* set : {&sets.utf8, &sets.ascii, &sets.cp437}) {
    EXPECT_EQ(set->to_code_page(set->to_host(every_byte)), every_byte);
  }
}

// Text crossing into the code page: what it lacks becomes iconv's transliteration, else "?";
// a malformed byte keeps its value (a name: "?").
TEST(CharsetText, CharactersTheCodePageLacksAreTransliterated) {
  const Sets sets;
  struct Case {
    const Charset& set;
    std::string host;
    std::string cp437;
  };
  const Case cases[] = {
      {sets.utf8, "\xe2\x82\xacuro", "EURuro"},
      {sets.utf8,
       "a\xe2\x80\x93"
       "b\xe2\x80\x94"
       "c",
       "a-b--c"},  // en and em dash
      {sets.utf8, "\xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\x98s\xe2\x80\x99", "\"q\" 's'"},
      {sets.utf8, "ok \xe2\x9c\x93", "ok ?"},  // a check mark has none
      {sets.utf8,
       "a\xe2\x80\x8b"
       "b",
       "a?b"},  // a zero-width space: iconv gives nothing
      {sets.utf8, "\xf0\x9f\x98\x80", "?"},
      {sets.utf8, "\xe2\x82\xac\xc3", "EUR\xc3"},
      {sets.latin1, "\xa4", "?"},                    // the currency sign
      {sets.latin1, "\xcd", "?"},                    // I acute
      {sets.cp437, "\xe2\x82\xac", "\xe2\x82\xac"},  // the code page's own bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.set.to_code_page(c.host), c.cp437) << c.host;
  }
  EXPECT_EQ(sets.latin1.to_host("\xcd"), "\xcd");  // not in Latin-1: the byte keeps its value
  EXPECT_EQ(sets.utf8.shown_in_cp437("\xe2\x80\x9c"
                                     "a\xe2\x80\x9d\xff"),
            "\"a\"?");
}

// A character cut off by the next one costs its first byte alone: that byte is malformed and
// the rest is read afresh, so the character after it is never lost.
TEST(CharsetText, ACutOffCharacterCostsItsFirstByteOnly) {
  const Sets sets;
  const std::string cut =
      "a\xe2\x82"
      "b";
  EXPECT_EQ(sets.utf8.to_code_page(cut), cut);
  EXPECT_EQ(sets.utf8.shown_in_cp437(cut), "a??b");
  EXPECT_EQ(sets.utf8.shown(cut), "a??b");
  const std::vector<std::string> characters = sets.utf8.cp437_characters(cut);
  EXPECT_EQ(characters, (std::vector<std::string>{"a", std::string("\0\xe2", 2),
                                                  std::string("\0\x82", 2), "b"}));
  EXPECT_EQ(sets.utf8.input_to_code_page(cut).invalid_at, 1u);
}

// Text from scripts and files: as the board name crosses, but a byte not valid in the input's
// set is refused, and where it stands is told.
TEST(CharsetText, InputTextRefusesBytesNotValidInItsSet) {
  const Sets sets;
  const Charset cp1252("CP1252");
  const Charset sjis("SHIFT_JIS");
  struct Case {
    const Charset& set;
    std::string host;
    std::optional<std::string> cp437;  // nullopt: refused
    std::size_t invalid_at = 0;
  };
  const Case cases[] = {
      {sets.utf8, "caf\xc3\xa9", "caf\x82"},
      {sets.utf8,
       "\xe2\x82\xac"
       "5 \xe2\x80\x94 ok",
       "EUR5 -- ok"},
      {sets.utf8, "", ""},
      {sets.utf8, "caf\xe9!", std::nullopt, 3},      // Latin-1 read as UTF-8
      {sets.utf8, "ok \xe2\x82", std::nullopt, 3},   // cut off at the end
      {sets.utf8, "\xed\xa0\x80", std::nullopt, 0},  // a surrogate
      {sets.utf8, "\xc0\xaf", std::nullopt, 0},      // an overlong "/"
      {sets.latin1, "caf\xe9 \xa4", "caf\x82 ?"},
      {sets.ascii, "caf\xe9", std::nullopt, 3},
      {sets.cp437, "caf\x82\xff", "caf\x82\xff"},  // every byte is a character
      {cp1252, "\x80 \x93q\x94 \xe9", "EUR \"q\" \x82"},
      {cp1252, "a\x81", std::nullopt, 1},  // a byte CP1252 leaves undefined
      {sjis, "\x82\xa0", "?"},             // a kana the code page lacks
      {sjis, "ab\x82", std::nullopt, 2},   // a character of two bytes, cut off
  };
  for (const Case& c : cases) {
    const Charset::InputText input = c.set.input_to_code_page(c.host);
    if (c.cp437) {
      EXPECT_EQ(input.invalid_at, std::nullopt) << c.host;
      EXPECT_EQ(input.cp437, *c.cp437) << c.host;
    } else {
      EXPECT_EQ(input.invalid_at, c.invalid_at) << c.host;
      EXPECT_EQ(input.cp437, "") << c.host;
    }
  }
}

// The sets a user may name for input: those iconv has whose ASCII is ASCII's bytes, one byte a
// character, as lines and words are cut.
TEST(InputCodeset, NamedSetsThatCanBeReadLineByLine) {
  using host::InputCodeset;
  const struct {
    const char* name;
    InputCodeset status;
  } cases[] = {
      {"UTF-8", InputCodeset::readable},         {"utf8", InputCodeset::readable},
      {"CP1252", InputCodeset::readable},        {"iso-8859-15", InputCodeset::readable},
      {"IBM437", InputCodeset::readable},        {"SHIFT_JIS", InputCodeset::readable},
      {"NO-SUCH-SET", InputCodeset::unknown},    {"", InputCodeset::unknown},
      {"UTF-16", InputCodeset::not_ascii_based}, {"UTF-32LE", InputCodeset::not_ascii_based},
      {"UTF-7", InputCodeset::not_ascii_based},  {"IBM037", InputCodeset::not_ascii_based},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::input_codeset(c.name), c.status) << c.name;
  }
}

// C and POSIX report ASCII, a set of no bytes above 7Fh: input there is read as UTF-8.
TEST(InputCodeset, SevenBitSetsAreThoseOfNoLocale) {
  const Sets sets;
  EXPECT_TRUE(sets.ascii.seven_bit());
  EXPECT_TRUE(Charset("US-ASCII").seven_bit());
  const Charset cp1252("CP1252");  // five bytes 80h-9Fh that are no character
  for (const Charset* set : {&sets.utf8, &sets.latin1, &sets.cp437, &sets.koi8, &cp1252}) {
    EXPECT_FALSE(set->seven_bit()) << set->name();
  }
}

// What gzcommand prints: each character the code page has as itself, anything that could
// drive the terminal or that the code page lacks as "?".
TEST(CharsetShown, HostTextAsTheTerminalMayShowIt) {
  const Sets sets;
  struct Case {
    const Charset& set;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {sets.utf8, "GAZETIK.DOC", "GAZETIK.DOC"},
      {sets.utf8, "", ""},
      {sets.utf8, "a\x1b[31mb", "a?[31mb"},
      {sets.utf8, "tab\there", "tab?here"},
      {sets.utf8, "line\r\n", "line??"},
      {sets.utf8, std::string("nul\0x", 5), "nul?x"},
      {sets.utf8, "del\x7f", "del?"},
      {sets.utf8, "\x01\x1f\x20\x7e", "?? ~"},
      {sets.utf8, "caf\xc3\xa9", "caf\xc3\xa9"},
      {sets.utf8, "\xe2\x95\x90", "\xe2\x95\x90"},
      {sets.utf8, "\xe2\x82\xac \xf0\x9f\x98\x80", "? ?"},  // not in the code page
      {sets.utf8, "\xc2\xa0", "\xc2\xa0"},                  // U+00A0 is no control
      {sets.utf8,
       "a\xc2\x9b"
       "31mb",
       "a?31mb"},  // C1 CSI written as UTF-8
      {sets.utf8,
       "a\x9b"
       "31mb",
       "a?31mb"},                // 8-bit CSI alone
      {sets.utf8, "\xc3", "?"},  // cut short
      {sets.utf8, "\xc3(", "?("},
      {sets.utf8, "\xc0\xaf", "??"},            // overlong "/"
      {sets.utf8, "\xed\xa0\x80", "???"},       // a surrogate
      {sets.utf8, "\xf4\x90\x80\x80", "????"},  // past U+10FFFF
      {sets.utf8, "\xff\xfe", "??"},
      {sets.latin1, "caf\xe9", "caf\xe9"},
      {sets.latin1,
       "a\x9b"
       "31mb",
       "a?31mb"},
      {sets.latin1, "\xa4", "?"},
      {sets.koi8, "\x80", "?"},  // a line, but C1 to the terminal
      {sets.ascii, "caf\xe9", "caf?"},
      {sets.cp437, "caf\x82\x1b", "caf\x82?"},
      {sets.cp437,
       "\x9a\x9b"
       "5;10H",
       "\x9a?5;10H"},  // CSI to an 8-bit terminal
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.set.shown(c.text), c.shown) << c.text;
  }
}

// A host name where the program holds or shows it: the code page's own bytes, "?" for what
// it lacks.
TEST(CharsetShown, HostNamesInTheCodePage) {
  const Sets sets;
  EXPECT_EQ(sets.utf8.shown_in_cp437("/tmp/Caf\xc3\xa9-\xc3\x9cn\xc3\xaf"),
            "/tmp/Caf\x82-\x9an\x8b");
  EXPECT_EQ(sets.utf8.shown_in_cp437("x\xe2\x82\xacy\xff"), "xEURy?");
  EXPECT_EQ(sets.latin1.shown_in_cp437("Caf\xe9\xa4"), "Caf\x82?");
  EXPECT_EQ(sets.cp437.shown_in_cp437("Caf\x82"), "Caf\x82");
}

TEST(LocaleCodeset, TheLocalesNameGivesItsCodeset) {
  struct Case {
    std::vector<std::string> entries;
    std::optional<std::string> codeset;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"LANG=en_US.UTF-8"}, "UTF-8"},
      {{"LANG=de_DE.ISO-8859-1@euro"}, "ISO-8859-1"},
      {{"LANG=C"}, std::nullopt},
      {{"LANG=en_US"}, std::nullopt},
      {{"LANG=en_US.", "LC_ALL="}, std::nullopt},
      {{"LANG=C", "LC_CTYPE=fr_FR.utf8"}, "utf8"},                 // LC_CTYPE before LANG
      {{"LC_CTYPE=fr_FR.utf8", "LC_ALL=ru_RU.KOI8-R"}, "KOI8-R"},  // LC_ALL before both
      {{"LC_ALL=", "LANG=el_GR.ISO-8859-7"}, "ISO-8859-7"},        // empty counts as unset
      {{"LC_ALL=POSIX", "LANG=en_US.UTF-8"}, std::nullopt},
  };
  for (const Case& c : cases) {
    const host::LocaleLookup env = [&](const std::string& name) -> std::optional<std::string> {
      for (const std::string& entry : c.entries) {
        if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
      }
      return std::nullopt;
    };
    EXPECT_EQ(host::named_codeset(env), c.codeset) << (c.entries.empty() ? "(none)" : c.entries[0]);
  }
}

}  // namespace
