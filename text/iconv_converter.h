// iconv's converters between UTF-32 and one other set, one character at a time. Each holds
// its descriptor as a typed handle that closes itself.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

#include "text/code_page.h"

namespace host {

// Where the locale's codeset was found from its name alone, the C library's character type
// is made the locale's now (setlocale(LC_CTYPE, "")), once, unless another was chosen
// meanwhile: iconv's transliteration follows it, so every descriptor is opened after it.
void load_owed_locale();

// One iconv descriptor; empty where iconv lacks the pair of sets.
class IconvHandle {
 public:
  IconvHandle() = default;
  IconvHandle(const std::string& to, const std::string& from);
  ~IconvHandle();
  IconvHandle(IconvHandle&& other) noexcept;
  IconvHandle& operator=(IconvHandle&& other) noexcept;
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  explicit operator bool() const { return handle_ != none(); }
  iconv_t get() const { return handle_; }

 private:
  static iconv_t none() { return reinterpret_cast<iconv_t>(-1); }
  iconv_t handle_ = none();
};

// Code points into a set ("IBM437//TRANSLIT" transliterates what the set lacks).
class Encoder {
 public:
  Encoder() = default;
  explicit Encoder(const std::string& codeset) : handle_(codeset, "UTF-32LE") {}
  explicit operator bool() const { return static_cast<bool>(handle_); }
  // One code point in the set's bytes; empty where the set lacks it.
  std::string encode(char32_t code_point) const;

 private:
  IconvHandle handle_;
};

// A set's characters as code points.
class Decoder {
 public:
  Decoder() = default;
  explicit Decoder(const std::string& codeset) : handle_("UTF-32LE", codeset) {}
  explicit operator bool() const { return static_cast<bool>(handle_); }
  // The character at the front of `bytes` (not empty), tried one more byte at a time up to
  // the longest a set has; a malformed one takes one byte.
  DecodedChar decode(std::string_view bytes) const;

 private:
  IconvHandle handle_;
};

}  // namespace host
