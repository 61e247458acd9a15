#include "news/bulletin.h"

#include "board/display_codes.h"
#include "news/call_sites.h"

namespace news {

namespace {

constexpr int kFile = 1;
constexpr const char* kFileName = "TOWNCRY.BBS";

std::string rule() {
  return std::string(66, '\xCD');
}

}  // namespace

std::array<std::string, kBulletinLines> bulletin_lines(const std::string& board_name,
                                                       const NewsletterText& text,
                                                       const std::string& date) {
  using Codes = board::ColourCodeSet;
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
  for (std::size_t i = 0; i < text.body_lines.size(); ++i) {
    lines[8 + i] = Codes::white + text.body_lines[i];
  }
  lines[18] = Codes::light_red + rule();
  lines[19] = std::string(Codes::light_grey) + "Zorbek News Generator: Version 1.0";
  lines[20] = Codes::pause;
  return lines;
}

void write_bulletin(console::SystemServices& system, const std::string& board_name,
                    const NewsletterText& text) {
  system.open_output(kFileName, kFile, site::bulletin_open);
  const std::string date = system.date_text(site::bulletin_date);
  const auto lines = bulletin_lines(board_name, text, date);
  for (int i = 0; i < kBulletinLines; ++i) {
    system.file_print(kFile, lines[i], site::bulletin_print[i]);
    system.file_end_line(kFile, site::bulletin_end_line[i]);
  }
  system.close_file(kFile, site::bulletin_close);
}

}  // namespace news
