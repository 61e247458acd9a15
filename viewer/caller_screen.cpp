/*
 * Draws bytes into a grid at a cursor that stays on a real cell between calls, because a write
 * past the last column moves on at once.
 */
#include "viewer/caller_screen.h"

#include <algorithm>

namespace viewer {

CallerScreen::CallerScreen() {
  clear();
}

void CallerScreen::write(std::string_view bytes) {
  for (const char byte : bytes) {
    grid_.at(row_, column_) = host::Cell{static_cast<std::uint8_t>(byte), attribute_, true};
    if (++column_ > kColumns) new_line();
  }
}

void CallerScreen::new_line() {
  column_ = 1;
  next_row();
}

void CallerScreen::clear() {
  for (int row = 1; row <= kRows; ++row) fill_row(row);
  row_ = 1;
  column_ = 1;
}

void CallerScreen::next_row() {
  if (row_ < kRows) {
    ++row_;
    return;
  }
  // The old top row comes round to the bottom, where blanking it drops its text.
  std::rotate(grid_.rows.begin(), grid_.rows.begin() + 1, grid_.rows.end());
  fill_row(kRows);
}

void CallerScreen::fill_row(int row) {
  grid_.rows[row - 1].fill(host::Cell{' ', attribute_, true});
}

}  // namespace viewer
