// The bytes of one open file into another, by the kernel's fast paths where it has them.
#pragma once

#include <sys/types.h>

#include <atomic>

#include "files/error_codes.h"

namespace interpreter {

// Copies from the current offset of `in` to that of `out`: `size` bytes by copy_file_range
// (in-kernel, reflinks where the file system can), falling back to sendfile and then to
// read and write where those are refused (across file systems on old kernels, special
// files); the read-and-write path goes on to end of file, since a pseudo file's size is
// no guide. Returns 0 or the run-time error code of the failure (that of EINTR when an
// interrupt is pending, or `cancelled` is set: a copy that nobody waits for any more).
host::DosError copy_data(int in, int out, off_t size, const std::atomic<bool>* cancelled = nullptr);

}  // namespace interpreter
