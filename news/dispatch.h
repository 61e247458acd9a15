// GAZETIK's main flow: the banner, then one of four ways chosen by the command tail.
#pragma once

#include <string_view>

#include "console/program.h"

namespace news {

enum class Way { usage, information, pepsi, newsletter };

// Exact byte comparison against the keyword table: no case folding, no trimming.
Way choose_way(std::string_view board_name);

void run_gazetik(console::Layer& layer);

}  // namespace news
