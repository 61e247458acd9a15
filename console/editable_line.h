// A line edited in place, the line editor's rules with movement inside the line: at most
// kMaxTypedLine bytes of code page 437, a cursor that stands on a byte or after the last,
// typing inserts at the cursor, Backspace takes the byte before it and Delete the byte
// under it. A byte that does not fit (a full line) is not taken.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/line_editor.h"

namespace console {

class EditableLine {
 public:
  EditableLine() = default;
  // `text` beyond kMaxTypedLine bytes is cut; the cursor starts after the last byte.
  explicit EditableLine(std::string_view text);

  const std::string& text() const { return text_; }
  std::size_t cursor() const { return cursor_; }
  std::size_t room() const { return kMaxTypedLine - text_.size(); }

  // Each returns whether the line or the cursor changed.
  bool insert(std::string_view bytes);  // all of them, or none when they do not fit
  bool erase_before();                  // Backspace
  bool erase_at();                      // Delete
  bool move_left();
  bool move_right();
  bool move_home();
  bool move_end();
  // The cursor to `position`, or to the end when the line is shorter.
  bool move_to(std::size_t position);

 private:
  std::string text_;
  std::size_t cursor_ = 0;
};

}  // namespace console
