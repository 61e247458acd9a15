// TOWNCRY.BBS written through the system services: the bulletin's 21 lines (board/
// bulletin_layout), each through file_print and file_end_line at its own call site.
#pragma once

#include <string>

#include "board/bulletin_layout.h"
#include "console/system_services.h"
#include "news/entry_screen.h"

namespace news {

void write_bulletin(console::SystemServices& system, const std::string& board_name,
                    const NewsletterText& text);

}  // namespace news
