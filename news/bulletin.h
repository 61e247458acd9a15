// TOWNCRY.BBS: the bulletin in 21 lines of display codes and text, written unchanged.
#pragma once

#include <array>
#include <string>

#include "console/system_services.h"
#include "news/entry_screen.h"

namespace news {

inline constexpr int kBulletinLines = 21;

// The 21 lines, without their line ends.
std::array<std::string, kBulletinLines> bulletin_lines(const std::string& board_name,
                                                       const NewsletterText& text,
                                                       const std::string& date);

void write_bulletin(console::SystemServices& system, const std::string& board_name,
                    const NewsletterText& text);

}  // namespace news
