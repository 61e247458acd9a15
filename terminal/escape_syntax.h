// The syntax of the escape sequences a terminal sends, keys and answers alike: where a
// sequence's body and final byte lie, and its decimal fields. What a sequence means is the key
// decoder's (keys) or the terminal answers' (reports) to say.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace host::escape {

inline constexpr char kEsc = '\x1b';
// Longest escape sequence read whole; the rest of a longer one is thrown away unseen.
inline constexpr std::size_t kMaxSequence = 32;
inline constexpr std::size_t kMaxParams = 4;

// Parameters and intermediates.
inline bool is_body_byte(char c) {
  return c >= 0x20 && c <= 0x3F;
}
inline bool is_final_byte(char c) {
  return c >= 0x40 && c <= 0x7E;
}
inline bool is_private_marker(char c) {
  return c >= 0x3C && c <= 0x3F;  // < = > ?
}

struct Sequence {
  enum class State { complete, incomplete, broken, overlong } state = State::complete;
  std::size_t length = 0;  // through the final byte, or up to where it stopped
  std::string_view body;
  char final_byte = 0;
};

// rxvt ends Shift+key with '$' (CSI 3 $), elsewhere an intermediate byte: after digits alone
// it is taken as the final byte.
inline bool is_rxvt_shift_final(std::string_view body, char c) {
  return c == '$' && !body.empty() && body.find_first_not_of("0123456789") == body.npos;
}

// The sequence whose body starts at `start` (after ESC [ or ESC O).
inline Sequence scan_sequence(std::string_view bytes, std::size_t start) {
  std::size_t end = start;
  while (end < bytes.size() && end < kMaxSequence && is_body_byte(bytes[end]) &&
         !is_rxvt_shift_final(bytes.substr(start, end - start), bytes[end])) {
    ++end;
  }
  Sequence seq{Sequence::State::complete, end, bytes.substr(start, end - start)};
  if (end == kMaxSequence) {
    seq.state = Sequence::State::overlong;
  } else if (end == bytes.size()) {
    seq.state = Sequence::State::incomplete;
  } else if (!is_final_byte(bytes[end]) && bytes[end] != '$') {
    seq.state = Sequence::State::broken;  // a control byte inside: it is decoded on its own
  } else {
    seq.final_byte = bytes[end];
    seq.length = end + 1;
  }
  return seq;
}

struct Params {
  std::array<int, kMaxParams> values{};
  std::size_t count = 0;
  bool valid = true;
  // An empty or zero field means its default.
  int get(std::size_t i, int fallback) const {
    return i < count && values[i] != 0 ? values[i] : fallback;
  }
};

// Decimal fields separated by ';'. Sub-fields after ':' are not needed and are skipped; a
// private marker (< = > ?), an intermediate byte or too many fields make the set invalid.
inline Params parse_params(std::string_view text) {
  Params params;
  params.count = text.empty() ? 0 : 1;
  bool sub_field = false;
  for (const char c : text) {
    if (c == ';' && params.count < kMaxParams) {
      ++params.count;
      sub_field = false;
    } else if (c == ':') {
      sub_field = true;
    } else if (c >= '0' && c <= '9') {
      int& value = params.values[params.count - 1];
      if (!sub_field) value = std::min(value * 10 + (c - '0'), 9999);
    } else {
      params.valid = false;
      break;
    }
  }
  return params;
}

}  // namespace host::escape
