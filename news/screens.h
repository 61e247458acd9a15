// GAZETIK's two fixed screens. Each clears the screen, writes its lines and ends the program.
#pragma once

#include <string>

#include "console/text_console.h"

namespace news {

[[noreturn]] void show_information_screen(console::TextConsole& console);
[[noreturn]] void show_pepsi_screen(console::TextConsole& console);

// "Compiled using: " and the compiler that built this binary, from its own macros.
std::string compiled_using_line();

}  // namespace news
