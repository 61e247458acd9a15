// COPY source [destination]: the files that the source names, into a directory or onto
// one file name, each printed as it goes and then counted.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "files/dos_names.h"

namespace interpreter {

// Runs COPY with its words; returns 0 or the code of the first failure. Copying stops at a
// failure; what was copied before it stays and is counted. A missing destination is the
// current directory.
int copy_command(const std::vector<std::string>& arguments, std::ostream& out,
                 const host::EnvLookup& env);

// "        N file(s) copied".
std::string count_line(int copied);

}  // namespace interpreter
