/*
 * Sends bytes to a descriptor through one retrying wrapper, whose partial counts write_once turns
 * into an error and write_all follows with another call for the rest.
 */
#include "files/file_writes.h"

#include <unistd.h>

#include <cerrno>

namespace host {
namespace {

// One call; EINTR retried unless an interrupt waits.
ssize_t write_call(int fd, std::string_view bytes, off_t offset, const WriteTarget& target) {
  for (;;) {
    // pwrite neither uses nor moves the descriptor's own file position.
    const ssize_t n = offset < 0 ? ::write(fd, bytes.data(), bytes.size())
                                 : ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n >= 0 || errno != EINTR) return n;
    if (target.interrupted != nullptr && target.interrupted()) return n;
  }
}

}  // namespace

DosError short_write(const WriteTarget& target) {
  errno = target.device ? EIO : ENOSPC;
  return target.device ? dos_error::kDeviceIo : dos_error::kDiskFull;
}

DosError write_once(int fd, std::string_view bytes, const WriteTarget& target) {
  if (bytes.empty()) return dos_error::kNone;
  const ssize_t n = write_call(fd, bytes, target.offset, target);
  if (n < 0) return dos_error_from_errno(errno);
  if (static_cast<std::size_t>(n) < bytes.size()) return short_write(target);
  return dos_error::kNone;
}

DosError write_all(int fd, std::string_view bytes, const WriteTarget& target) {
  off_t offset = target.offset;
  while (!bytes.empty()) {
    const ssize_t n = write_call(fd, bytes, offset, target);
    if (n < 0) return dos_error_from_errno(errno);
    if (n == 0) return short_write(target);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    // A negative offset must stay negative, as write moves the file position itself. From offset
    // 0, 10 bytes taken as 6 and 4 make the second pwrite start at 6.
    if (offset >= 0) offset += n;
  }
  return dos_error::kNone;
}

}  // namespace host
