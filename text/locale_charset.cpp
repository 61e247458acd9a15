// The locale's character set, and the set of text read from scripts and files. The locale's
// variables (LC_ALL, LC_CTYPE, LANG) are read here, as setlocale reads them.
#include <langinfo.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/charset.h"

namespace host {
namespace {

// A locale that is named but not installed here leaves C's ASCII; the terminal still speaks
// what the name says (a UTF-8 locale over ssh to a host without it), so its codeset is taken.
// The locale's variables, read as setlocale has just read them.
std::optional<std::string> locale_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The characters that cut and split lines and words, each of which must be its ASCII byte.
bool ascii_at_ascii_bytes(char32_t byte) {
  return byte == '\n' || byte == ' ' || (byte >= '0' && byte <= '9') ||
         (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// The locale is loaded once: when its codeset is asked for, or where its name gave UTF-8,
// before the first iconv descriptor opens (iconv's transliteration follows it), as the
// codeset's question would have loaded it. False where it is not installed.
std::atomic<bool> locale_owed{false};

bool load_locale() {
  static const bool loaded = std::setlocale(LC_CTYPE, "") != nullptr;
  return loaded;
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

// A locale that someone else chose in the meantime stays.
void load_owed_locale() {
  if (!locale_owed.exchange(false)) return;
  if (std::string_view(std::setlocale(LC_CTYPE, nullptr)) == "C") load_locale();
}

const std::string& locale_codeset() {
  static const std::string codeset = [] {
    const std::optional<std::string> named = named_codeset(locale_variable);
    if (named && names_utf8(*named)) {
      locale_owed = true;
      return std::string("UTF-8");
    }
    if (!load_locale() && named) return *named;
    return std::string(nl_langinfo(CODESET));
  }();
  return codeset;
}

const Charset& locale_charset() {
  static const Charset charset(locale_codeset());
  return charset;
}

const Charset& utf8_charset() {
  static const Charset charset("UTF-8");
  return charset;
}

// ASCII is UTF-8's first half: what reads in ASCII reads the same in UTF-8, and UTF-8's other
// bytes would have been refused.
const Charset& input_charset() {
  const Charset& locale = locale_charset();
  return locale.seven_bit() ? utf8_charset() : locale;
}

InputCodeset input_codeset(const std::string& codeset) {
  if (codeset.empty()) return InputCodeset::unknown;  // iconv's name for the locale's set
  const Decoder decoder(codeset);
  if (!decoder || !Encoder(codeset)) return InputCodeset::unknown;
  for (char32_t byte = 0; byte < 0x80; ++byte) {
    const char single = static_cast<char>(byte);
    const DecodedChar c = decoder.decode(std::string_view(&single, 1));
    if (c.status != DecodedChar::Status::well_formed) return InputCodeset::not_ascii_based;
    if (ascii_at_ascii_bytes(byte) && c.code_point != byte) return InputCodeset::not_ascii_based;
  }
  return InputCodeset::readable;
}

}  // namespace host
