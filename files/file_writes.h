// Writing bytes to a descriptor, with one way to report: 0 or the run-time error code, errno
// left as the failing call set it (so a caller may still name the host's reason).
#pragma once

#include <sys/types.h>

#include <string_view>

#include "files/error_codes.h"

namespace host {

struct WriteTarget {
  bool device = false;  // a terminal, pipe or other device: a short write is its fault
  off_t offset = -1;    // where to write (pwrite); -1 at the file offset
  // Where given, an EINTR is retried only while this says no interrupt waits.
  bool (*interrupted)() = nullptr;
};

// A write that took fewer bytes than it was given: a full disk or a file-size limit (61),
// on a device a fault of the device (57). errno is set to match (ENOSPC, EIO).
DosError short_write(const WriteTarget& target);

// One write(2) of `bytes` (EINTR retried): output files are written one call a write, and a
// call that takes less than all is a short write.
DosError write_once(int fd, std::string_view bytes, const WriteTarget& target = {});

// Every byte, by as many write(2) calls as it takes; a call that takes nothing is a short
// write.
DosError write_all(int fd, std::string_view bytes, const WriteTarget& target = {});

}  // namespace host
