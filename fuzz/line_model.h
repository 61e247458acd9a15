// What the line editor should make of keys and what answer a typed line should give, written
// straight from the editor's key table and item rule, to hold the console to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "terminal/key_decoder.h"

namespace fuzzing {

inline constexpr std::size_t kMaxTyped = 255;

// One key of the editor's table, Enter aside (it ends the line and changes nothing), and a
// character the code page lacks (0 with scan FFh: a beep, nothing taken).
inline void apply_key(std::string& line, host::KeyStroke key) {
  const bool erase_one = key.character == 8 || (key.character == 0 && key.scan == 0x4B);
  if (key.character == 13 || (key.character == 0 && key.scan == 0xFF)) return;
  if (erase_one) {
    if (!line.empty()) line.pop_back();
  } else if (key.character == 27) {
    line.clear();
  } else if (line.size() < kMaxTyped) {
    line.push_back(static_cast<char>(key.character));
  }
}

inline bool is_item_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// The first answer of a typed line: blanks skipped, then a quoted text (to the closing quote
// or the end) or the text up to the first comma.
inline std::string reference_item(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && is_item_blank(line[start])) ++start;
  const std::string_view rest = line.substr(start);
  if (rest.empty()) return {};
  if (rest.front() == '"') {
    const std::string_view quoted = rest.substr(1);
    return std::string(quoted.substr(0, quoted.find('"')));
  }
  return std::string(rest.substr(0, rest.find(',')));
}

}  // namespace fuzzing
