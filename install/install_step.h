// The install step: make the target directory, write install.BAT, let the command
// interpreter's COPY fill the directory, delete the batch file, report completion.
#pragma once

#include <string>

#include "console/program.h"

namespace install {

[[noreturn]] void run_install_step(console::Layer& layer, const std::string& target_dir);

}  // namespace install
