// The entry screen: a heading and ten body lines, each typed once at its fixed row.
#pragma once

#include <array>
#include <string>

#include "console/text_console.h"

namespace news {

struct NewsletterText {
  std::string heading;
  std::array<std::string, 10> body_lines;
};

NewsletterText run_entry_screen(console::TextConsole& console);

}  // namespace news
