/*
 * Converts single characters through iconv: a code point, laid out as four bytes with the lowest
 * first, into a set's bytes, and the bytes at the front of a text back into a code point. Each
 * conversion first resets the descriptor, whose shift state would otherwise carry over from the
 * call before.
 */
#include "text/iconv_converter.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace host {
namespace {

constexpr std::size_t kMaxCharacter = 4;  // the longest character a decoder is asked about
constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

}  // namespace

IconvHandle::IconvHandle(const std::string& to, const std::string& from) {
  load_owed_locale();
  handle_ = iconv_open(to.c_str(), from.c_str());
}

IconvHandle::~IconvHandle() {
  if (*this) iconv_close(handle_);
}

// The source is left with none(), so the descriptor is closed once.
IconvHandle::IconvHandle(IconvHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, none())) {}

IconvHandle& IconvHandle::operator=(IconvHandle&& other) noexcept {
  // The old descriptor passes to `other`, whose destructor closes it.
  std::swap(handle_, other.handle_);
  return *this;
}

std::string Encoder::encode(char32_t code_point) const {
  if (!handle_) return {};
  char in[4];
  for (int i = 0; i < 4; ++i) in[i] = static_cast<char>((code_point >> (8 * i)) & 0xFF);
  char out[16];
  char* in_ptr = in;
  char* out_ptr = out;
  std::size_t in_left = sizeof in;
  std::size_t out_left = sizeof out;
  iconv(handle_.get(), nullptr, nullptr, nullptr, nullptr);
  // The second call flushes: a stateful set's return to its initial state lands in the same
  // buffer.
  if (iconv(handle_.get(), &in_ptr, &in_left, &out_ptr, &out_left) == kFailed ||
      iconv(handle_.get(), nullptr, nullptr, &out_ptr, &out_left) == kFailed) {
    return {};
  }
  return std::string(out, sizeof out - out_left);
}

DecodedChar Decoder::decode(std::string_view bytes) const {
  using Status = DecodedChar::Status;
  // Without a descriptor the loop is skipped, and even ASCII comes back malformed.
  const std::size_t most = handle_ ? std::min(bytes.size(), kMaxCharacter) : 0;
  // Tries ever longer prefixes until one converts. In EUC-JP, A4h alone gives EINVAL, then A4h A2h
  // gives U+3042; if the text ends after A4h, the result is incomplete.
  for (std::size_t length = 1; length <= most; ++length) {
    char in[kMaxCharacter];
    std::copy_n(bytes.data(), length, in);
    unsigned char out[8];
    char* in_ptr = in;
    char* out_ptr = reinterpret_cast<char*>(out);
    std::size_t in_left = length;
    std::size_t out_left = sizeof out;
    iconv(handle_.get(), nullptr, nullptr, nullptr, nullptr);
    if (iconv(handle_.get(), &in_ptr, &in_left, &out_ptr, &out_left) != kFailed) {
      if (sizeof out - out_left != 4) break;  // no character, or more than one
      const char32_t code_point =
          out[0] | (out[1] << 8) | (out[2] << 16) | (char32_t{out[3]} << 24);
      return {Status::well_formed, length, code_point};
    }
    if (errno != EINVAL) break;  // not the start of a character
    if (length == bytes.size()) return {Status::incomplete, length, 0};
  }
  return {Status::malformed, 1, 0};
}

}  // namespace host
