/*
 * Hands out views into the caller's bytes, one line a call, copying nothing.
 */
#include "viewer/display_lines.h"

namespace viewer {

std::optional<DisplayLine> DisplayLines::next() {
  if (position_ >= file_.size()) return std::nullopt;
  const std::size_t newline = file_.find('\n', position_);
  DisplayLine line{file_.substr(position_), LineEnd::none, ++number_};
  if (newline == std::string_view::npos) {
    position_ = file_.size();
    return line;
  }
  line.text = file_.substr(position_, newline - position_);
  line.end = LineEnd::lf;
  // A CR belongs to the line end only right before the LF; a last line "a\r" keeps it as text.
  if (line.text.ends_with('\r')) {
    line.text.remove_suffix(1);
    line.end = LineEnd::cr_lf;
  }
  position_ = newline + 1;
  return line;
}

}  // namespace viewer
