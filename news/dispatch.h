// GAZETIK's main flow: the banner, then one of four ways chosen by the command tail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/program.h"

namespace news {

enum class Way { usage, information, pepsi, newsletter };

// Exact byte comparison against the keyword table: no case folding, no trimming.
Way choose_way(std::string_view board_name);

// What `gazetik --help` and `gazetik --version` print on standard output: exactly these two
// whole tails, a Linux user's first words, are answered before the terminal is opened and
// never reach choose_way. Nothing for every other tail, which stays the DOS dispatch's.
std::optional<std::string> tool_answer(std::string_view tail);

void run_gazetik(console::Layer& layer);

}  // namespace news
