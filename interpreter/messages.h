// The interpreter's complaints: one text for each run-time error code that a command can
// end with. The code itself becomes the exit status.
#pragma once

#include <string>
#include <string_view>

#include "files/error_codes.h"

namespace interpreter {

// Exit status of a command that is neither internal nor a batch file: DOS looked for a
// program of that name and did not find it.
inline constexpr int kBadCommandStatus = 53;
// Exit status of a command used with the wrong number of words.
inline constexpr int kSyntaxStatus = 5;

inline constexpr std::string_view kBadCommand = "Bad command or file name";
inline constexpr std::string_view kOntoItself = "File cannot be copied onto itself";

// The complaint for run-time error `code`, such as "Insufficient disk space" for 61.
std::string_view error_text(host::DosError code);

// "<complaint> - <name>", the name shown safely.
std::string error_line(host::DosError code, std::string_view name);

}  // namespace interpreter
