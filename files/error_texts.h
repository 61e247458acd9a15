// What a run-time error code means, in words. One table for every program; two wordings only
// where the PC's own two differed: its BASIC's run-time messages (the bulletin writers) and
// its DOS commands' (the command interpreter).
#pragma once

#include <string_view>

#include "files/error_codes.h"

namespace host {

enum class Wording {
  run_time,  // "Disk full", "Path/File access error"; a code without a text: "Internal error"
  command,   // "Insufficient disk space", "Access denied"; a code without a text: "Access denied"
};

// The text for `code`, such as "Path not found" for 76.
std::string_view error_text(DosError code, Wording wording);

}  // namespace host
