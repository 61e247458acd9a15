// Batch files named on the command line: found ignoring letter case, read whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files/dos_names.h"
#include "settings/settings.h"

namespace interpreter {

// The host path of the batch file that `word` names, with or without its ".BAT" (any
// case), by the drive and letter-case rules; nullopt when there is no such regular file.
std::optional<std::string> find_batch_file(std::string_view word, const host::EnvLookup& env);

// Reads the file into `text`, up to its end or its first Ctrl-Z (1Ah), where DOS stopped
// reading; kNone or the run-time error code. A FIFO or device put in its place is refused
// without being read. With `expected` (the batch file that install made), the file opened
// must be that one and the user's own, else 75: the name may have been given to another
// file since it was written.
host::DosError read_batch_file(const std::string& path, std::string& text,
                               const std::optional<host::BatchFileIdentity>& expected = {});

}  // namespace interpreter
