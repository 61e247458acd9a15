// What a board's callers would see wrongly in a display file: lines wider than their 80
// columns, malformed colour codes, control bytes inside text (a caller's terminal acts on
// them), bare LF line ends, and a file that does not end in CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace viewer {

struct Finding {
  std::size_t line;  // 1-based
  std::string message;
};

// Every finding, in the order of the lines.
std::vector<Finding> check_display(std::string_view file);

// Bytes as they may be shown on a terminal: printable ASCII as itself, anything else as \xHH.
std::string shown_bytes(std::string_view bytes);

}  // namespace viewer
