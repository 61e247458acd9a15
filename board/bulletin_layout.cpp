/*
 * Builds the bulletin as a fixed array of lines and joins such an array into the file's bytes.
 * read_bulletin builds the same lines again to compare a file with them, so changing a fixed line
 * here makes it refuse bulletins written before the change.
 */
#include "board/bulletin_layout.h"

#include "board/display_codes.h"

namespace board {

namespace {

std::string rule() {
  return std::string(66, '\xCD');
}

}  // namespace

std::array<std::string, kBulletinLines> bulletin_lines(const std::string& board_name,
                                                       const NewsletterText& text,
                                                       const std::string& date) {
  using Codes = ColourCodeSet;
  std::array<std::string, kBulletinLines> lines = {
      Codes::clear_screen,
      Codes::blue,
      std::string(Codes::blue) + "NewsLetter Last Updated " + date,
      "  ",
      Codes::yellow + board_name + " NewsLetter",
      Codes::light_red + rule(),
      Codes::white + text.heading,
      Codes::light_red + rule(),
  };
  // The ten body lines fill indexes 8 to 17, between the rule at 7 and the one at 18.
  for (std::size_t i = 0; i < text.body_lines.size(); ++i) {
    lines[8 + i] = Codes::white + text.body_lines[i];
  }
  lines[18] = Codes::light_red + rule();
  lines[19] = std::string(Codes::light_grey) + "Zorbek News Generator: Version 1.0";
  lines[20] = Codes::pause;
  return lines;
}

std::string bulletin_file(const std::array<std::string, kBulletinLines>& lines) {
  std::string file;
  for (const std::string& line : lines) {
    file += line;
    file += kLineEnd;
  }
  return file;
}

}  // namespace board
