// One host character set and every crossing between it and code page 437. The code page's own
// side is the table in code_page.cpp; the host's side, where it is not UTF-8, is glibc's
// iconv, asked once per byte when the tables are built.
#include "text/charset.h"

#include <algorithm>
#include <string>

// Sequences a glyph may need on a terminal whose set is neither UTF-8 nor code page 437:
//   ESC ( 0   the DEC special-graphics set for the glyphs that follow (sent by the renderer)
//   ESC ( B   the usual set again
namespace host {
namespace {

using Status = DecodedChar::Status;

// Markers in the table of an "other" set's bytes.
constexpr char32_t kInvalid = 0xFFFFFFFF;  // no character starts with this byte
constexpr char32_t kLead = 0xFFFFFFFE;     // the first byte of a character of several bytes

std::string normalized(std::string_view codeset) {
  std::string name;
  for (const char c : codeset) {
    if (c == '-' || c == '_') continue;
    name += ascii_upper(c);
  }
  return name;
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

}  // namespace

Charset::Kind kind_of(std::string_view codeset) {
  const std::string name = normalized(codeset);
  if (name == "UTF8") return Charset::Kind::utf8;
  if (name == "IBM437" || name == "CP437" || name == "437" || name == "CSPC8CODEPAGE437") {
    return Charset::Kind::cp437;
  }
  return Charset::Kind::other;
}

bool names_utf8(std::string_view codeset) {
  return kind_of(codeset) == Charset::Kind::utf8;
}

Charset::Charset(std::string_view codeset, bool line_drawing)
    : name_(codeset), kind_(kind_of(codeset)), line_drawing_(line_drawing) {
  if (kind_ == Kind::other) {
    from_host_ = Decoder(name_);
    to_host_ = Encoder(name_);
    if (!from_host_ || !to_host_) {  // a set iconv does not know: taken as ASCII
      from_host_ = Decoder();
      to_host_ = Encoder();
    }
  }
  build_tables();
  build_glyphs();
}

void Charset::build_tables() {
  host_runs_.reserve(0x80 + 0x80 * 3);
  for (int byte = 0; byte < 0x80; ++byte) {
    host_starts_[byte] = static_cast<std::uint16_t>(host_runs_.size());
    host_runs_ += static_cast<char>(byte);
  }
  for (int byte = 0x80; byte < 0x100; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    host_starts_[byte] = static_cast<std::uint16_t>(host_runs_.size());
    host_byte_code_point_[byte] = kInvalid;
    if (kind_ == Kind::utf8) {  // the usual set, at every start: straight into the runs
      append_utf8(host_runs_, text_code_point(b));
      continue;
    }
    std::string host = to_host_ ? to_host_.encode(text_code_point(b)) : std::string();
    if (kind_ == Kind::cp437 || host.empty()) host = std::string(1, static_cast<char>(b));
    host_runs_ += host;
    if (from_host_) {
      const char single = static_cast<char>(b);
      const DecodedChar c = from_host_.decode(std::string_view(&single, 1));
      if (c.status == Status::well_formed) host_byte_code_point_[byte] = c.code_point;
      if (c.status == Status::incomplete) host_byte_code_point_[byte] = kLead;
    }
  }
  host_starts_[0x100] = static_cast<std::uint16_t>(host_runs_.size());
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
  std::string bytes = to_host_.encode(code_point);
  return bytes.size() == 1 ? bytes : "";
}

// Whatever the set's table says, a glyph that would be a control is not sent: the DEC line
// set stands in for lines and shades, else the look-alike.
void Charset::build_glyphs() {
  if (kind_ == Kind::utf8) {
    // The code page's own glyphs, each one printable character of at most three bytes.
    for (int byte = 0; byte < 0x100; ++byte) {
      const std::string_view bytes = cp437_glyph(static_cast<std::uint8_t>(byte));
      bytes.copy(glyphs_[byte].bytes, bytes.size());
      glyphs_[byte].size = static_cast<std::uint8_t>(bytes.size());
    }
    return;
  }
  for (int byte = 0; byte < 0x100; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    std::string bytes = own_glyph(b);
    GlyphForm& form = glyphs_[byte];
    if (bytes.empty() || bytes.size() > sizeof form.bytes || sends_control(bytes)) {
      const bool dec = kind_ == Kind::other && line_drawing_ && dec_line_drawing(b) != 0;
      bytes = std::string(1, dec ? dec_line_drawing(b) : ascii_look_alike(b));
      form.line_drawing = dec;
      uses_line_drawing_ = uses_line_drawing_ || dec;
    }
    bytes.copy(form.bytes, bytes.size());
    form.size = static_cast<std::uint8_t>(bytes.size());
  }
}

bool Charset::sends_control(std::string_view bytes) const {
  if (kind_ == Kind::utf8) {
    while (!bytes.empty()) {
      const DecodedChar c = decode_utf8(bytes);
      // A malformed form is read by each terminal in its own way: never sent either.
      if (c.status != Status::well_formed || is_control(c.code_point)) return true;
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

DecodedChar Charset::decode(std::string_view bytes) const {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  if (lead < 0x80) return {Status::well_formed, 1, lead};
  if (kind_ == Kind::utf8) return decode_utf8(bytes);
  if (kind_ == Kind::cp437) return {Status::well_formed, 1, text_code_point(lead)};
  const char32_t code_point = host_byte_code_point_[lead];
  if (code_point == kInvalid) return {Status::malformed, 1, 0};
  if (code_point != kLead) return {Status::well_formed, 1, code_point};
  return from_host_.decode(bytes);
}

Charset::Piece Charset::take_character(std::string_view& rest) const {
  const DecodedChar c = decode(rest);
  const bool whole = c.status == Status::well_formed;
  const Piece piece{rest.substr(0, whole ? c.length : 1),
                    whole ? std::optional<char32_t>(c.code_point) : std::nullopt};
  rest.remove_prefix(piece.bytes.size());
  return piece;
}

std::optional<std::size_t> Charset::in_cp437(std::string_view host_text, Malformed malformed,
                                             std::string& text) const {
  if (kind_ == Kind::cp437) {
    text.append(host_text);
    return std::nullopt;
  }
  text.reserve(text.size() + host_text.size());
  for (std::string_view rest = host_text; !rest.empty();) {
    const std::size_t offset = host_text.size() - rest.size();
    const Piece c = take_character(rest);
    if (!c.code_point) {
      if (malformed == Malformed::refused) return offset;
      text.push_back(malformed == Malformed::kept ? c.bytes[0] : '?');
    } else if (const std::optional<std::uint8_t> byte = cp437_from_unicode(*c.code_point)) {
      text.push_back(static_cast<char>(*byte));
    } else {
      append_transliteration(text, *c.code_point);
    }
  }
  return std::nullopt;
}

// iconv's transliteration into the code page ("EUR", "--", '"'); "?" where it has none, or
// where it would give a control byte.
void Charset::append_transliteration(std::string& text, char32_t code_point) const {
  if (!transliterate_) transliterate_.emplace("IBM437//TRANSLIT");  // empty: "?" for each
  const std::string bytes = transliterate_->encode(code_point);
  const bool usable = !bytes.empty() && std::none_of(bytes.begin(), bytes.end(), [](char c) {
    const auto byte = static_cast<std::uint8_t>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  text += usable ? bytes : "?";
}

std::string Charset::to_code_page(std::string_view host_text) const {
  std::string text;
  in_cp437(host_text, Malformed::kept, text);
  return text;
}

Charset::InputText Charset::input_to_code_page(std::string_view host_text) const {
  InputText input;
  input.invalid_at = in_cp437(host_text, Malformed::refused, input.cp437);
  if (input.invalid_at) input.cp437.clear();
  return input;
}

std::string Charset::shown_in_cp437(std::string_view host_text) const {
  std::string text;
  in_cp437(host_text, Malformed::question_mark, text);
  return text;
}

std::vector<std::string> Charset::cp437_characters(std::string_view host_text) const {
  std::vector<std::string> characters;
  characters.reserve(host_text.size());
  if (kind_ == Kind::cp437) {
    for (const char c : host_text) characters.emplace_back(1, c);
    return characters;
  }
  for (std::string_view rest = host_text; !rest.empty();) {
    const Piece c = take_character(rest);
    const std::optional<std::uint8_t> byte =
        c.code_point ? cp437_from_unicode(*c.code_point) : std::nullopt;
    if (byte) {
      characters.emplace_back(1, static_cast<char>(*byte));
    } else {
      characters.push_back(std::string(1, '\0') + std::string(c.bytes));
    }
  }
  return characters;
}

std::string Charset::to_host(std::string_view cp437_text) const {
  if (kind_ == Kind::cp437) return std::string(cp437_text);
  std::string host;
  host.reserve(cp437_text.size());
  for (const char c : cp437_text) {
    const auto byte = static_cast<std::uint8_t>(c);
    host.append(host_runs_, host_starts_[byte], host_starts_[byte + 1] - host_starts_[byte]);
  }
  return host;
}

std::string Charset::shown(std::string_view host_text) const {
  std::string text;
  text.reserve(host_text.size());
  for (std::string_view rest = host_text; !rest.empty();) {
    // Printable ASCII is itself in every set that is read here: most names are all of it.
    if (rest.front() >= 0x20 && rest.front() < 0x7F) {
      text.push_back(rest.front());
      rest.remove_prefix(1);
      continue;
    }
    const Piece c = take_character(rest);
    const bool showable = c.code_point && !is_control(*c.code_point) && !sends_control(c.bytes) &&
                          cp437_from_unicode(*c.code_point);
    if (showable) {
      text.append(c.bytes);
    } else {
      text.push_back('?');
    }
  }
  return text;
}

Charset::Typed Charset::decode_key(std::string_view bytes) const {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  if (kind_ == Kind::cp437) return {1, lead, false};
  // A terminal left in a 7-bit locale (C, POSIX) still sends 8-bit characters, as Latin-1
  // (xterm's and the Linux console's way): taken as such rather than lost.
  const DecodedChar c =
      seven_bit_ && lead >= 0xA0 ? DecodedChar{Status::well_formed, 1, lead} : decode(bytes);
  if (c.status == Status::incomplete) return {c.length, std::nullopt, true, false};
  if (c.status == Status::malformed || c.code_point < 0xA0) {  // ASCII comes alone
    return {c.length, std::nullopt, false, false};
  }
  const std::optional<std::uint8_t> byte = cp437_from_unicode(c.code_point);
  // The pictures of the control bytes are glyphs of the code page, only never typed.
  const bool picture = !byte && is_control_picture(c.code_point);
  return {c.length, byte, false, !byte && !picture};
}

}  // namespace host
