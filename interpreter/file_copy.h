// One file copied onto one host path, so that a failure never costs data: the source is
// never written, a file being replaced stays whole until its copy is complete, and a copy
// that fails leaves no partial file behind.
#pragma once

#include <string>

namespace interpreter {

struct CopyResult {
  int code = 0;              // 0, or the run-time error code of the failure
  bool onto_itself = false;  // the target is the source file (code 75)
};

// Copies regular file `source` to `target`, keeping its permission bits and its times.
// A new target is created under its own name (exclusively, so nothing appearing meanwhile
// is clobbered) and removed again if the copy fails. An existing target is replaced through
// a temporary file beside it and rename, so a failure leaves it as it was; a read-only
// target is refused (75), and a symbolic link keeps pointing at the replaced file.
// Directories, devices, FIFOs and sockets are refused on either side without being read.
CopyResult copy_file(const std::string& source, const std::string& target);

}  // namespace interpreter
