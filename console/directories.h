// The current directory, making directories and deleting files by DOS pattern.
#pragma once

#include <string>

#include "console/program_frame.h"
#include "files/dos_names.h"

namespace console {

// The host path of the current directory.
std::string current_directory(ProgramCounter pc);

void make_directory(const std::string& path, const host::EnvLookup& environment, ProgramCounter pc);

// Deletes every file that the DOS pattern matches; a pattern ending in ":", "\" or "/"
// means every file there.
void delete_files(const std::string& pattern, const host::EnvLookup& environment,
                  ProgramCounter pc);

}  // namespace console
