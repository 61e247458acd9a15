/*
 * Judges each line from the walk's events: a colour that opens the line makes it a candidate, text
 * gathers its beginning and its last bytes, and the line end keeps or drops it. The first match
 * sets found_, which ends the walk.
 */
#include "viewer/display_title.h"

#include <algorithm>
#include <cstdint>

#include "board/display_codes.h"

namespace viewer {

namespace {

constexpr std::string_view kTitleEnd = " NewsLetter";
constexpr std::uint8_t kYellow = 0x0E;  // "@X0E", the only code of that colour

}  // namespace

void TitleFinder::colour(std::uint8_t attribute) {
  // Only a line's first event decides; later colours leave candidate_ alone.
  if (line_start_) candidate_ = attribute == kYellow && !found_;
  line_start_ = false;
}

void TitleFinder::text(std::string_view bytes) {
  line_start_ = false;
  if (!candidate_) return;
  title_.append(bytes.substr(0, kLongest - std::min(kLongest, title_.size())));
  if (bytes.size() >= kTitleEnd.size()) {
    tail_ = bytes.substr(bytes.size() - kTitleEnd.size());
  } else {
    tail_ += bytes;
    // Keeps the last 11 bytes across calls: " News" then "Letter" still matches.
    if (tail_.size() > kTitleEnd.size()) tail_.erase(0, tail_.size() - kTitleEnd.size());
  }
}

void TitleFinder::line_end(LineEnd) {
  // Compares tail_, since title_ may have been cut before the ending.
  if (candidate_ && tail_ == kTitleEnd) {
    found_ = true;
    for (char& byte : title_) {
      if (board::is_control_byte(static_cast<std::uint8_t>(byte))) byte = '?';
    }
  } else if (!found_) {
    title_.clear();
  }
  tail_.clear();
  candidate_ = false;
  line_start_ = true;
}

std::string display_title(std::string_view file) {
  TitleFinder finder;
  walk_display(file, finder);
  return finder.title();
}

}  // namespace viewer
