// The entry screen: a heading and ten body lines, each typed once at its fixed row.
#pragma once

#include "board/bulletin_layout.h"
#include "console/text_console.h"

namespace news {

using board::NewsletterText;

NewsletterText run_entry_screen(console::TextConsole& console);

}  // namespace news
