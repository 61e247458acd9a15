// The bulletin TOWNCRY.BBS as lines: 21 lines of display codes and the newsletter's text,
// the text written unchanged. Both gazetik (line by line, through its output files) and
// gzwrite (to a file or standard output) write exactly these lines, each ended by CR LF.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace board {

// Its name, which the board looks for in its display directory.
inline constexpr const char* kBulletinFileName = "TOWNCRY.BBS";

inline constexpr int kBulletinLines = 21;
inline constexpr std::size_t kBodyLines = 10;

// The newsletter's text: the heading and body lines 1 to 10, as the operator gave them.
struct NewsletterText {
  std::string heading;
  std::array<std::string, kBodyLines> body_lines;
};

// The 21 lines, without their line ends; `date` is the date text of line 3.
std::array<std::string, kBulletinLines> bulletin_lines(const std::string& board_name,
                                                       const NewsletterText& text,
                                                       const std::string& date);

// A display file's line end.
inline constexpr std::string_view kLineEnd = "\r\n";

// The whole file: every line followed by its line end.
std::string bulletin_file(const std::array<std::string, kBulletinLines>& lines);

}  // namespace board
