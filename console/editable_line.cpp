/*
 * Edits a bounded line and its cursor together, so that the cursor stays between 0 and the text's
 * length and each edit can tell whether it changed anything.
 */
#include "console/editable_line.h"

#include <algorithm>

namespace console {

EditableLine::EditableLine(std::string_view text)
    : text_(text.substr(0, kMaxTypedLine)), cursor_(text_.size()) {}

bool EditableLine::insert(std::string_view bytes) {
  // room() cannot wrap below zero: the constructor cuts the text and this check keeps it within
  // the limit.
  if (bytes.empty() || bytes.size() > room()) return false;
  text_.insert(cursor_, bytes);
  cursor_ += bytes.size();
  return true;
}

bool EditableLine::erase_before() {
  if (cursor_ == 0) return false;
  // Stepping back first gives the index to erase: "abc" with cursor 2 loses "b" and ends with
  // cursor 1.
  text_.erase(--cursor_, 1);
  return true;
}

bool EditableLine::erase_at() {
  if (cursor_ == text_.size()) return false;
  text_.erase(cursor_, 1);
  return true;
}

bool EditableLine::move_left() {
  return cursor_ > 0 && move_to(cursor_ - 1);
}

bool EditableLine::move_right() {
  return cursor_ < text_.size() && move_to(cursor_ + 1);
}

bool EditableLine::move_home() {
  return move_to(0);
}

bool EditableLine::move_end() {
  return move_to(text_.size());
}

bool EditableLine::move_to(std::size_t position) {
  position = std::min(position, text_.size());
  if (position == cursor_) return false;
  cursor_ = position;
  return true;
}

}  // namespace console
