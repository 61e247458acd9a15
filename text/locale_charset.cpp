// The locale's character set: every crossing between it and code page 437. The code page's
// own side is the table in charset.cpp; the locale's side, where it is not UTF-8, is glibc's
// iconv, asked once per byte when the tables are built.
#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <string>

#include "text/charset.h"

// Sequences a glyph may need on a terminal whose set is neither UTF-8 nor code page 437:
//   ESC ( 0   the DEC special-graphics set for the glyphs that follow (sent by the renderer)
//   ESC ( B   the usual set again
namespace host {
namespace {

// Markers in the table of an "other" set's bytes.
constexpr char32_t kInvalid = 0xFFFFFFFF;  // no character starts with this byte
constexpr char32_t kLead = 0xFFFFFFFE;     // the first byte of a character of several bytes
constexpr std::size_t kMaxCharacter = 4;   // the longest character iconv is asked about

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

std::string normalized(std::string_view codeset) {
  std::string name;
  for (const char c : codeset) {
    if (c == '-' || c == '_') continue;
    name += ascii_upper(c);
  }
  return name;
}

Charset::Kind kind_of(std::string_view codeset) {
  const std::string name = normalized(codeset);
  if (name == "UTF8") return Charset::Kind::utf8;
  if (name == "IBM437" || name == "CP437" || name == "437" || name == "CSPC8CODEPAGE437") {
    return Charset::Kind::cp437;
  }
  return Charset::Kind::other;
}

// The character a code page byte 80h-FFh stands for in a text or a name, as iconv's table has
// it: FFh is the no-break space there (the screen draws it as a blank).
char32_t text_code_point(std::uint8_t byte) {
  return byte == 0xFF ? 0x00A0 : cp437_glyph_code_point(byte);
}

constexpr std::uint8_t kEightBitCsi = 0x9B;  // CSI to a terminal that reads 8-bit controls

bool is_control(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

// The glyph of one of the bytes 01h-1Fh and 7Fh.
bool is_control_picture(char32_t code_point) {
  for (int byte = 1; byte < 0x20; ++byte) {
    if (cp437_glyph_code_point(static_cast<std::uint8_t>(byte)) == code_point) return true;
  }
  return cp437_glyph_code_point(0x7F) == code_point;
}

// One code point into the host's set; empty when the set lacks it.
std::string encode(iconv_t converter, char32_t code_point) {
  char in[4];
  for (int i = 0; i < 4; ++i) in[i] = static_cast<char>((code_point >> (8 * i)) & 0xFF);
  char out[16];
  char* in_ptr = in;
  char* out_ptr = out;
  std::size_t in_left = sizeof in;
  std::size_t out_left = sizeof out;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1) ||
      iconv(converter, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
    return {};
  }
  return std::string(out, sizeof out - out_left);
}

// The character of the host's set at the front of `bytes`, one more byte at a time.
struct Decoded {
  Utf8Char::Status status;
  std::size_t length;
  char32_t code_point;
};
Decoded decode_with(iconv_t converter, std::string_view bytes) {
  const std::size_t most = std::min(bytes.size(), kMaxCharacter);
  for (std::size_t length = 1; length <= most; ++length) {
    char in[kMaxCharacter];
    std::copy_n(bytes.data(), length, in);
    unsigned char out[8];
    char* in_ptr = in;
    char* out_ptr = reinterpret_cast<char*>(out);
    std::size_t in_left = length;
    std::size_t out_left = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1)) {
      if (sizeof out - out_left != 4) break;  // no character, or more than one
      const char32_t code_point =
          out[0] | (out[1] << 8) | (out[2] << 16) | (char32_t{out[3]} << 24);
      return {Utf8Char::Status::well_formed, length, code_point};
    }
    if (errno != EINVAL) break;  // not the start of a character
    if (length == bytes.size()) return {Utf8Char::Status::incomplete, length, 0};
  }
  return {Utf8Char::Status::malformed, 1, 0};
}

// The DEC special-graphics character that draws box-drawing and shade bytes B0h-DAh ("q"
// the horizontal line, "x" the vertical, "a" the checkerboard; double lines as single ones).
char line_drawing_of(std::uint8_t byte) {
  constexpr std::string_view kBoxes =
      "aaaxuuukkuxkjjjk"  // B0-BF
      "mvwtqnttmlvwtqnv"  // C0-CF
      "vwwmmllnnjl";      // D0-DA
  if (byte < 0xB0 || byte - 0xB0 >= static_cast<int>(kBoxes.size())) return 0;
  return kBoxes[byte - 0xB0];
}

// What stands in for a glyph that the terminal can draw in no other way: an ASCII character
// that looks like it (a letter without its accent, a line as "-", "|" or "+"), else "?".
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

// A locale that is named but not installed here leaves C's ASCII; the terminal still speaks
// what the name says (a UTF-8 locale over ssh to a host without it), so its codeset is taken.
// The locale's variables, read as setlocale has just read them.
std::optional<std::string> locale_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

std::optional<std::string> named_codeset(const LocaleLookup& env) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::optional<std::string> locale = env(name);
    if (!locale || locale->empty()) continue;
    const std::size_t dot = locale->find('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string codeset = locale->substr(dot + 1, locale->find('@', dot) - dot - 1);
    if (codeset.empty()) return std::nullopt;
    return codeset;
  }
  return std::nullopt;
}

const std::string& locale_codeset() {
  static const std::string codeset = [] {
    if (std::setlocale(LC_CTYPE, "") == nullptr) {
      if (const auto named = named_codeset(locale_variable)) return *named;
    }
    return std::string(nl_langinfo(CODESET));
  }();
  return codeset;
}

Charset::Charset(std::string_view codeset, bool line_drawing)
    : kind_(kind_of(codeset)), line_drawing_(line_drawing) {
  if (kind_ == Kind::other) {
    const std::string name(codeset);
    from_host_ = iconv_open("UTF-32LE", name.c_str());
    to_host_ = iconv_open(name.c_str(), "UTF-32LE");
    if (from_host_ == kNoConverter || to_host_ == kNoConverter) {
      if (from_host_ != kNoConverter) iconv_close(static_cast<iconv_t>(from_host_));
      if (to_host_ != kNoConverter) iconv_close(static_cast<iconv_t>(to_host_));
      from_host_ = to_host_ = nullptr;  // a set iconv does not know: taken as ASCII
    }
  }
  build_tables();
  build_glyphs();
}

Charset::~Charset() {
  if (from_host_) iconv_close(static_cast<iconv_t>(from_host_));
  if (to_host_) iconv_close(static_cast<iconv_t>(to_host_));
  if (transliterate_ && *transliterate_) iconv_close(static_cast<iconv_t>(*transliterate_));
}

void Charset::build_tables() {
  for (int byte = 0; byte < 0x80; ++byte)
    host_bytes_[byte] = std::string(1, static_cast<char>(byte));
  for (int byte = 0x80; byte < 0x100; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    std::string& host = host_bytes_[byte];
    if (kind_ == Kind::utf8) {
      append_utf8(host, text_code_point(b));
    } else if (to_host_) {
      host = encode(static_cast<iconv_t>(to_host_), text_code_point(b));
    }
    if (kind_ == Kind::cp437 || host.empty()) host = std::string(1, static_cast<char>(b));
    host_byte_code_point_[byte] = kInvalid;
    if (from_host_) {
      const char single = static_cast<char>(b);
      const Decoded c = decode_with(static_cast<iconv_t>(from_host_), std::string_view(&single, 1));
      if (c.status == Utf8Char::Status::well_formed) host_byte_code_point_[byte] = c.code_point;
      if (c.status == Utf8Char::Status::incomplete) host_byte_code_point_[byte] = kLead;
    }
  }
  seven_bit_ = kind_ == Kind::other &&
               std::all_of(host_byte_code_point_.begin() + 0x80, host_byte_code_point_.end(),
                           [](char32_t code_point) { return code_point == kInvalid; });
}

// The glyph in the terminal's own set, if it has one of one cell: empty where it has none.
std::string Charset::own_glyph(std::uint8_t byte) const {
  const char32_t code_point = cp437_glyph_code_point(byte);
  if (kind_ == Kind::utf8) return std::string(cp437_glyph(byte));
  if (kind_ == Kind::cp437) return std::string(1, static_cast<char>(byte));
  if (code_point < 0x80) return std::string(1, static_cast<char>(code_point));
  // One byte, one cell: a character of several bytes may take two.
  std::string bytes = to_host_ ? encode(static_cast<iconv_t>(to_host_), code_point) : "";
  return bytes.size() == 1 ? bytes : "";
}

// Whatever the set's table says, a glyph that would be a control is not sent: the DEC line
// set stands in for lines and shades, else the look-alike.
void Charset::build_glyphs() {
  for (int byte = 0; byte < 0x100; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    std::string bytes = own_glyph(b);
    if (bytes.empty() || sends_control(bytes)) {
      const bool dec = kind_ == Kind::other && line_drawing_ && line_drawing_of(b) != 0;
      bytes = std::string(1, dec ? line_drawing_of(b) : ascii_look_alike(b));
      glyph_line_drawing_[byte] = dec;
      uses_line_drawing_ = uses_line_drawing_ || dec;
    }
    glyph_bytes_[byte] = std::move(bytes);
  }
}

bool Charset::sends_control(std::string_view bytes) const {
  if (kind_ == Kind::utf8) {
    while (!bytes.empty()) {
      const Utf8Char c = decode_utf8(bytes);
      // A malformed form is read by each terminal in its own way: never sent either.
      if (c.status != Utf8Char::Status::well_formed || is_control(c.code_point)) return true;
      bytes.remove_prefix(c.length);
    }
    return false;
  }
  return std::any_of(bytes.begin(), bytes.end(), [this](char c) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (kind_ == Kind::cp437) return byte == kEightBitCsi;
    return byte >= 0x80 && byte <= 0x9F;
  });
}

Charset::HostChar Charset::decode(std::string_view bytes) const {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  if (lead < 0x80) return {Utf8Char::Status::well_formed, 1, lead};
  if (kind_ == Kind::utf8) {
    const Utf8Char c = decode_utf8(bytes);
    return {c.status, c.length, c.code_point};
  }
  if (kind_ == Kind::cp437) return {Utf8Char::Status::well_formed, 1, text_code_point(lead)};
  const char32_t code_point = host_byte_code_point_[lead];
  if (code_point == kInvalid) return {Utf8Char::Status::malformed, 1, 0};
  if (code_point != kLead) return {Utf8Char::Status::well_formed, 1, code_point};
  const Decoded c = decode_with(static_cast<iconv_t>(from_host_), bytes);
  return {c.status, c.length, c.code_point};
}

// Host text in code page 437: what the code page lacks as its transliteration; a malformed
// byte keeps its value, or with `malformed` set is that one character instead.
std::string Charset::in_cp437(std::string_view host_text, std::optional<char> malformed) const {
  if (kind_ == Kind::cp437) return std::string(host_text);
  std::string text;
  text.reserve(host_text.size());
  while (!host_text.empty()) {
    const HostChar c = decode(host_text);
    const bool whole = c.status == Utf8Char::Status::well_formed;
    // A malformed byte is one byte, so what follows it is read afresh.
    const std::size_t length = whole ? c.length : 1;
    if (!whole) {
      text.push_back(malformed ? *malformed : host_text[0]);
    } else if (const std::optional<std::uint8_t> byte = cp437_from_unicode(c.code_point)) {
      text.push_back(static_cast<char>(*byte));
    } else {
      append_transliteration(text, c.code_point);
    }
    host_text.remove_prefix(length);
  }
  return text;
}

// iconv's transliteration into the code page ("EUR", "--", '"'); "?" where it has none, or
// where it would give a control byte.
void Charset::append_transliteration(std::string& text, char32_t code_point) const {
  if (!transliterate_) {
    iconv_t converter = iconv_open("IBM437//TRANSLIT", "UTF-32LE");
    transliterate_ = converter == kNoConverter ? nullptr : converter;  // null: "?" for each
  }
  std::string bytes =
      *transliterate_ ? encode(static_cast<iconv_t>(*transliterate_), code_point) : "";
  const bool usable = !bytes.empty() && std::none_of(bytes.begin(), bytes.end(), [](char c) {
    const auto byte = static_cast<std::uint8_t>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  text += usable ? bytes : "?";
}

std::string Charset::to_code_page(std::string_view host_text) const {
  return in_cp437(host_text, std::nullopt);
}

std::string Charset::shown_in_cp437(std::string_view host_text) const {
  return in_cp437(host_text, '?');
}

std::vector<std::string> Charset::cp437_characters(std::string_view host_text) const {
  std::vector<std::string> characters;
  characters.reserve(host_text.size());
  if (kind_ == Kind::cp437) {
    for (const char c : host_text) characters.emplace_back(1, c);
    return characters;
  }
  while (!host_text.empty()) {
    const HostChar c = decode(host_text);
    const bool whole = c.status == Utf8Char::Status::well_formed;
    const std::optional<std::uint8_t> byte =
        whole ? cp437_from_unicode(c.code_point) : std::nullopt;
    const std::size_t length = whole ? c.length : 1;
    if (byte) {
      characters.emplace_back(1, static_cast<char>(*byte));
    } else {
      characters.push_back(std::string(1, '\0') + std::string(host_text.substr(0, length)));
    }
    host_text.remove_prefix(length);
  }
  return characters;
}

std::string Charset::to_host(std::string_view cp437_text) const {
  if (kind_ == Kind::cp437) return std::string(cp437_text);
  std::string host;
  host.reserve(cp437_text.size());
  for (const char c : cp437_text) host += host_bytes_[static_cast<std::uint8_t>(c)];
  return host;
}

std::string Charset::shown(std::string_view host_text) const {
  std::string text;
  text.reserve(host_text.size());
  while (!host_text.empty()) {
    const HostChar c = decode(host_text);
    const bool whole = c.status == Utf8Char::Status::well_formed;
    const std::string_view bytes = host_text.substr(0, whole ? c.length : 1);
    if (whole && !is_control(c.code_point) && !sends_control(bytes) &&
        cp437_from_unicode(c.code_point)) {
      text.append(bytes);
    } else {
      text.push_back('?');
    }
    host_text.remove_prefix(bytes.size());
  }
  return text;
}

Charset::Glyph Charset::glyph(std::uint8_t byte) const {
  return {glyph_bytes_[byte], glyph_line_drawing_[byte]};
}

Charset::Typed Charset::decode_key(std::string_view bytes) const {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  if (kind_ == Kind::cp437) return {1, lead, false};
  // A terminal left in a 7-bit locale (C, POSIX) still sends 8-bit characters, as Latin-1
  // (xterm's and the Linux console's way): taken as such rather than lost.
  const HostChar c =
      seven_bit_ && lead >= 0xA0 ? HostChar{Utf8Char::Status::well_formed, 1, lead} : decode(bytes);
  if (c.status == Utf8Char::Status::incomplete) return {c.length, std::nullopt, true, false};
  if (c.status == Utf8Char::Status::malformed || c.code_point < 0xA0) {  // ASCII comes alone
    return {c.length, std::nullopt, false, false};
  }
  const std::optional<std::uint8_t> byte = cp437_from_unicode(c.code_point);
  // The pictures of the control bytes are glyphs of the code page, only never typed.
  const bool picture = !byte && is_control_picture(c.code_point);
  return {c.length, byte, false, !byte && !picture};
}

const Charset& locale_charset() {
  static const Charset charset(locale_codeset());
  return charset;
}

const Charset& utf8_charset() {
  static const Charset charset("UTF-8");
  return charset;
}

}  // namespace host
