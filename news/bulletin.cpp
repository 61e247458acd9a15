/*
 * Writes the bulletin in one pass on a single file number: open, then a print and a line end for
 * each line, then close, with a separate call site for each operation.
 */
#include "news/bulletin.h"

#include "news/call_sites.h"

namespace news {

namespace {

constexpr int kFile = 1;

}  // namespace

void write_bulletin(console::SystemServices& system, const std::string& board_name,
                    const NewsletterText& text) {
  system.open_output(board::kBulletinFileName, kFile, site::bulletin_open);
  const std::string date = system.date_text(site::bulletin_date);
  const auto lines = board::bulletin_lines(board_name, text, date);
  // The site arrays hold 21 entries, so kBulletinLines must not exceed that.
  for (int i = 0; i < board::kBulletinLines; ++i) {
    system.file_print(kFile, lines[i], site::bulletin_print[i]);
    system.file_end_line(kFile, site::bulletin_end_line[i]);
  }
  system.close_file(kFile, site::bulletin_close);
}

}  // namespace news
