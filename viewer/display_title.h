// The title of a display file, for its SAUCE record: the shown text of a bulletin's board
// name line ("@X0E", the board's name, " NewsLetter"), control bytes as '?'.
#pragma once

#include <string>
#include <string_view>

namespace viewer {

// The first board name line's text, or nothing when no line is one.
std::string display_title(std::string_view file);

}  // namespace viewer
