// Running a program inside the frame: start-up checks, the layer's state for the run, and
// the single exit path that every way out (end, Ctrl-Break, run-time error, a terminal
// that went away) passes through.
#pragma once

#include <string>

#include "console/program_frame.h"
#include "console/system_services.h"
#include "console/text_console.h"

namespace console {

struct Layer {
  TextConsole& console;
  SystemServices& system;
};

using ProgramBody = void (*)(Layer& layer);

// Runs `body` and returns the process's exit status.
int run_program(int argc, char** argv, ProgramBody body);

// The first statement of each program: acts on a Ctrl-Break that came during start-up.
void start_program(Layer& layer);

// The command tail of this run, leading blanks removed.
std::string command_tail();

// print_text of the text, then end_line.
void write_line(TextConsole& console, std::string_view text);

}  // namespace console
