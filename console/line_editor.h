// The keyboard line editor: a prompt, a typed line edited with Backspace, Left and Esc
// until Enter, and the answers taken from it one item at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace console {

class TextConsole;

// Kept by the line editor between calls of prompted_input.
struct LineInputState {
  std::string typed_line;  // at most kMaxTypedLine bytes
  std::size_t scan_position = 0;
};

inline constexpr std::size_t kMaxTypedLine = 255;

class LineEditor {
 public:
  explicit LineEditor(TextConsole& console) : console_(console) {}
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // Writes the prompt (and "? " when asked), reads a line and returns its first item.
  std::string prompted_input(std::string_view prompt, bool question_mark);

  const LineInputState& line_input() const { return line_; }

 private:
  void read_line();
  void erase_last_typed();
  std::string take_string_item();

  TextConsole& console_;
  LineInputState line_;
};

}  // namespace console
