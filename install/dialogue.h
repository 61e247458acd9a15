// INSTALL's dialogue: the intro screen, the wait, and the three questions that choose
// between the missing-files ending, the abort and the install step.
#pragma once

#include <string_view>

#include "console/program.h"

namespace install {

void run_installer(console::Layer& layer);

// Exactly "Y" or "y" (or "N" or "n"): no trimming, no case folding of longer answers.
bool is_yes(std::string_view answer);
bool is_no(std::string_view answer);

}  // namespace install
