// Character sets: code page 437 inside the programs (every byte 0-255 is a glyph), the
// locale's character set outside. The one place that knows either: every crossing between
// them (texts, names, the glyphs drawn, the keys typed) is converted here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/code_page.h"
#include "text/iconv_converter.h"

namespace host {

// --- A host character set ------------------------------------------------------------------

class Charset {
 public:
  enum class Kind { utf8, cp437, other };

  // A glyph as this terminal draws it in one cell: its bytes, and whether they are to be
  // read in the terminal's DEC special-graphics set (ESC ( 0) rather than the usual one.
  struct Glyph {
    std::string_view bytes;
    bool line_drawing = false;
  };

  // `codeset` as nl_langinfo(CODESET) names it. `line_drawing`: the terminal has the DEC
  // special-graphics set, for box-drawing and shade glyphs that the set lacks.
  explicit Charset(std::string_view codeset, bool line_drawing = true);
  Charset(const Charset&) = delete;
  Charset& operator=(const Charset&) = delete;

  Kind kind() const { return kind_; }
  // The codeset as it was named.
  const std::string& name() const { return name_; }
  // No byte 80h-FFh is a character of the set: ASCII, the set of C and POSIX.
  bool seven_bit() const { return seven_bit_; }
  // Some glyph is drawn in the DEC set, so the terminal must be given back its usual set.
  bool uses_line_drawing() const { return uses_line_drawing_; }

  // Text crossing into the code page (the command tail, names):
  // each character as its code page byte; one the code page lacks as its transliteration
  // (iconv's //TRANSLIT: the euro sign as "EUR", curly quotes as straight ones), else "?". A
  // byte that is not valid in the set keeps its value, so no byte is lost.
  std::string to_code_page(std::string_view host_text) const;
  // Text from scripts and files (gzwrite's lines and board name, an editor's lines) crossing
  // into the code page as to_code_page takes it, but a byte that is not valid in the set (a
  // malformed character, one cut off) is refused: `invalid_at` is then the offset of the first.
  struct InputText {
    std::string cp437;
    std::optional<std::size_t> invalid_at;
  };
  InputText input_to_code_page(std::string_view host_text) const;
  // A code page 437 text or path in the host's set; a byte the set lacks keeps its value.
  std::string to_host(std::string_view cp437_text) const;
  // A host text (a name, a line) as it may be shown on this terminal: each character the code
  // page has, as itself; a control (C0, DEL, C1), a malformed byte or a character the code
  // page lacks as "?". Nothing in it can drive the terminal.
  std::string shown(std::string_view host_text) const;
  // The same as code page 437: a host name where the program holds or shows it. As
  // to_code_page, but a byte not valid in the set is "?".
  std::string shown_in_cp437(std::string_view host_text) const;
  // A host text cut into its characters as code page 437 counts them, for matching one
  // character at a time: each is its code page byte where the code page has it, else a 0
  // byte and the character's own host bytes (a malformed byte alone), which equals nothing
  // but the same host character.
  std::vector<std::string> cp437_characters(std::string_view host_text) const;

  // The glyph of `byte` on this terminal: never a control of the terminal (see
  // sends_control).
  Glyph glyph(std::uint8_t byte) const {
    const GlyphForm& form = glyphs_[byte];
    return {std::string_view(form.bytes, form.size), form.line_drawing};
  }

  // Whether `bytes`, sent as text, hold a control for a terminal of this set: C0 and DEL in
  // every set; C1 as a byte 80h-9Fh in a set of neither kind, as a character in UTF-8, and
  // 9Bh (CSI to 8-bit terminals) in the code page, whose other bytes 80h-9Fh are glyphs.
  bool sends_control(std::string_view bytes) const;

  // The character that starts `bytes` (typed keys, not empty, the first byte 80h or above),
  // as a code page 437 byte: `byte` empty for one the code page lacks (then `lacking`, and
  // the line editor beeps), a malformed byte or a picture of a control byte. `incomplete`:
  // more bytes may still complete it. In a 7-bit set, bytes A0h-FFh are taken as Latin-1, as
  // terminals in such a locale send them.
  struct Typed {
    std::size_t length = 1;
    std::optional<std::uint8_t> byte;
    bool incomplete = false;
    bool lacking = false;
  };
  Typed decode_key(std::string_view bytes) const;

 private:
  // What a malformed byte becomes in the code page.
  enum class Malformed { kept, question_mark, refused };
  // One character of host text: its bytes, and its code point where it is well formed.
  struct Piece {
    std::string_view bytes;
    std::optional<char32_t> code_point;
  };
  // Takes the character at the front of `rest` off it: a well-formed one whole, anything else
  // as one byte, so that a cut-off character costs its first byte and what follows is read
  // afresh.
  Piece take_character(std::string_view& rest) const;
  DecodedChar decode(std::string_view bytes) const;
  // Host text into the code page, appended to `text`; where malformed bytes are refused, the
  // offset of the first (and `text` then holds what came before it).
  std::optional<std::size_t> in_cp437(std::string_view host_text, Malformed malformed,
                                      std::string& text) const;
  void append_transliteration(std::string& text, char32_t code_point) const;
  void build_tables();
  std::string own_glyph(std::uint8_t byte) const;
  void build_glyphs();

  std::string name_;
  Kind kind_;
  bool line_drawing_;
  bool uses_line_drawing_ = false;
  bool seven_bit_ = false;
  Decoder from_host_;  // for an "other" set; empty where iconv lacks it (taken as ASCII)
  Encoder to_host_;
  // Code points into code page 437 with //TRANSLIT, empty where iconv lacks it; opened when
  // first needed, since opening it loads two of iconv's modules, a cost at every start.
  mutable std::optional<Encoder> transliterate_;
  // A glyph's bytes, in place: UTF-8's of the code page's glyphs take three at most, every
  // other set's one.
  struct GlyphForm {
    char bytes[3] = {};
    std::uint8_t size = 0;
    bool line_drawing = false;
  };
  // Per code page byte: its bytes in the host's set (each byte's run in one string, from its
  // start to the next byte's), and its glyph on the terminal. Kept small: every program
  // builds a set or two at start, and each page they fill costs it a fault.
  std::string host_runs_;
  std::array<std::uint16_t, 257> host_starts_{};
  std::array<GlyphForm, 256> glyphs_{};
  // Per host byte of an "other" set: its code point, or a marker (no character starts with
  // it; it starts a character of several bytes).
  std::array<char32_t, 256> host_byte_code_point_{};
};

// Reads one of the locale's variables (LC_ALL, LC_CTYPE, LANG); nullopt when unset.
using LocaleLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The character set that the locale's name gives ("UTF-8" of "en_US.UTF-8@euro"), from the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty: for a locale named but not
// installed. Nullopt when the name gives none ("C", "POSIX", "en_US").
std::optional<std::string> named_codeset(const LocaleLookup& env);

// The kind of set a codeset's name gives, as a Charset of it would have.
Charset::Kind kind_of(std::string_view codeset);

// Whether a codeset's name is UTF-8's, in any letter case, with or without its dash.
bool names_utf8(std::string_view codeset);

// The locale's codeset, found on the first call. A locale whose name gives UTF-8 has it,
// installed or not (the C library names every UTF-8 locale's codeset so), and is not loaded
// for it: loading maps and reads the locale's files, a tenth of a start's time. Else
// setlocale(LC_CTYPE, "") and nl_langinfo's, or where the locale is named but not installed,
// the set its name gives.
const std::string& locale_codeset();

// The locale's set, for every crossing of text. Its glyphs take the DEC lines to be there;
// the terminal draws with a set of its own that knows (terminal_charset).
const Charset& locale_charset();

// UTF-8, whatever the locale: what the pure parts use unless told otherwise.
const Charset& utf8_charset();

// The set that text from scripts and files is in where nothing names one: the locale's; UTF-8
// where the locale names no set of its own (C, POSIX: ASCII alone), as current tools read it.
const Charset& input_charset();

// Whether text from scripts and files can be read in a set that a user names (iconv's names,
// any letter case): iconv has it, and it is one whose bytes 00h-7Fh are one character each
// with ASCII's letters, digits, blank and line end at ASCII's bytes, as lines are cut (not
// UTF-16, UTF-7 or EBCDIC).
enum class InputCodeset { readable, unknown, not_ascii_based };
InputCodeset input_codeset(const std::string& codeset);

}  // namespace host
