#include "files/in_place_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/file_writes.h"

namespace host {

DosError InPlaceWriter::open(int dir_fd, const std::string& name, const struct stat& expected) {
  UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return dos_error_from_errno(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || st.st_dev != expected.st_dev || st.st_ino != expected.st_ino) {
    return dos_error::kPathFileAccess;
  }
  fd_ = std::move(fd);
  old_ = expected;
  return dos_error::kNone;
}

// Everything the old file held, read before a byte of it is written over.
bool InPlaceWriter::keep_old_bytes() {
  overwritten_.clear();
  while (static_cast<off_t>(overwritten_.size()) < old_.st_size) {
    char buffer[4096];
    const std::size_t want = std::min<std::size_t>(
        sizeof buffer, static_cast<std::size_t>(old_.st_size) - overwritten_.size());
    const ssize_t n = ::pread(fd_.get(), buffer, want, static_cast<off_t>(overwritten_.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;  // shorter than it was: nothing more to keep
    overwritten_.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// One write, then the cut: the smallest window in which a kill can leave a mixture. The
// tail is cut before the sync, so a failing sync must still give the whole tail back.
DosError InPlaceWriter::commit() {
  if (!keep_old_bytes()) return dos_error_from_errno(errno);
  touched_ = true;
  if (const DosError error = write_once(fd_.get(), gathered_, {.offset = 0})) return error;
  if (::ftruncate(fd_.get(), static_cast<off_t>(gathered_.size())) != 0) {
    return dos_error_from_errno(errno);
  }
  if (::fsync(fd_.get()) != 0 && errno != EINVAL) return dos_error_from_errno(errno);
  return dos_error::kNone;
}

void InPlaceWriter::restore() noexcept {
  if (!touched_) return;
  write_all(fd_.get(), overwritten_, {.offset = 0});
  if (::ftruncate(fd_.get(), old_.st_size) != 0) {
    // Nothing more can be done; the bytes written over are back.
  }
  const struct timespec times[2] = {old_.st_atim, old_.st_mtim};
  ::futimens(fd_.get(), times);
  touched_ = false;
}

}  // namespace host
