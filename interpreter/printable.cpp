/*
 * Walks the text from the front, one character or stray byte at a time, and copies it or puts a
 * question mark in its place. sequence_length judges bytes from 0x80 up, and is_c1_control then
 * picks out well-formed sequences that are still controls.
 */
#include "interpreter/printable.h"

namespace interpreter {
namespace {

bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at the start of `text` (2-4), or 0. Overlong
// forms, surrogates and code points past U+10FFFF are not well formed.
std::size_t sequence_length(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Narrowing the second byte is what rejects overlong forms and surrogates: E0 80 80 fails
    // because 80 is below A0, and ED A0 80 because A0 is above 9F.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  // The size test must come before at(1), which would otherwise read past a sequence cut off at
  // the end.
  if (length == 0 || text.size() < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(at(i))) return 0;
  }
  return length;
}

bool is_c1_control(std::string_view sequence) {
  return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
         static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.front());
    std::size_t length = 1;
    if (c < 0x20 || c == 0x7F) {
      shown.push_back('?');
    } else if (c < 0x80) {
      shown.push_back(static_cast<char>(c));
    } else if ((length = sequence_length(text)) == 0 || is_c1_control(text.substr(0, length))) {
      shown.push_back('?');
      // A malformed lead costs one byte, so what follows is judged afresh: E2 41 gives ?A. A C1
      // control such as C2 85 is skipped whole and gives one question mark.
      length = length == 0 ? 1 : length;
    } else {
      shown.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return shown;
}

}  // namespace interpreter
