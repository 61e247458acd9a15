// The title of a display file, for its SAUCE record and its web page: the shown text of a
// bulletin's board name line ("@X0E", the board's name, " NewsLetter"), control bytes as
// '?'. Found as the file is walked, in fixed memory: a line of any length is never held.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "viewer/display_walk.h"

namespace viewer {

class TitleFinder final : public DisplayEvents {
 public:
  static constexpr std::size_t kLongest = 255;  // a longer title is cut there

  void text(std::string_view bytes) override;
  void colour(std::uint8_t attribute) override;
  void clear_screen() override { line_start_ = false; }
  void pause() override { line_start_ = false; }
  void line_end(LineEnd end) override;
  // Nothing more to find once a title is found.
  bool stopped() override { return found_; }

  // The first board name line's text, or nothing when no line is one.
  const std::string& title() const { return title_; }

 private:
  bool line_start_ = true;
  bool candidate_ = false;  // the line began with @X0E
  bool found_ = false;
  std::string title_;  // the candidate's first kLongest bytes
  std::string tail_;   // and its last bytes, as many as the title's end has
};

// The title of a file held whole.
std::string display_title(std::string_view file);

}  // namespace viewer
