// The bulletin read back: the inverse of bulletin_lines. A file is a bulletin of the layout
// only when bulletin_file(bulletin_lines(name, text, date)) gives back every byte of it, with
// a board name, heading and body lines that gazetik and gzwrite could have taken: no
// control byte, a name of 1-127 bytes that starts with no blank, lines of at most 255 bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "board/bulletin_layout.h"

namespace board {

// The longest board name a command tail holds, and the longest line an answer holds.
inline constexpr std::size_t kMaxBoardName = 127;
inline constexpr std::size_t kMaxTextLine = 255;

// A file longer than this is no bulletin of the layout, whatever it holds.
inline constexpr std::size_t kMaxBulletinBytes =
    kBulletinLines * (kMaxTextLine + 64) + kMaxBoardName;

struct Bulletin {
  std::string board_name;
  NewsletterText text;
  std::string date;  // the date text of line 3, MM-DD-YYYY
};

struct BulletinReading {
  std::optional<Bulletin> bulletin;
  // Why the file is not a bulletin of the layout, in a few words ("line 5: ..."); empty
  // when it is one.
  std::string problem;
};

BulletinReading read_bulletin(std::string_view file);

// Why `text` cannot stand as a bulletin's heading or body line, or nullopt when it can.
std::optional<std::string> text_line_problem(std::string_view text);

// Why `name` cannot stand as a bulletin's board name, or nullopt when it can.
std::optional<std::string> board_name_problem(std::string_view name);

}  // namespace board
