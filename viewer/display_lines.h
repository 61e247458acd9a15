// A display file as lines: each ends in CR LF, or in a bare LF, or (the last) in nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace viewer {

enum class LineEnd { cr_lf, lf, none };

struct DisplayLine {
  std::string_view text;  // without its line end
  LineEnd end;
  std::size_t number;  // 1-based
};

class DisplayLines {
 public:
  explicit DisplayLines(std::string_view file) : file_(file) {}
  // The next line; nothing after the file's last line end.
  std::optional<DisplayLine> next();

 private:
  std::string_view file_;
  std::size_t position_ = 0;
  std::size_t number_ = 0;
};

}  // namespace viewer
