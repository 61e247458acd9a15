/*
 * Reads a whole file into memory through one descriptor, which also gives its size and its date.
 */
#include "viewer/display_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace viewer {

namespace {

std::string modification_date(const struct stat& status) {
  std::tm local{};
  char text[16] = "";
  if (localtime_r(&status.st_mtime, &local)) std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

// Appends until the end of the file; after a failure errno still holds the reason, and what was
// read so far stays in `bytes`.
bool read_all(int fd, std::string& bytes) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count == 0) return true;
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace

bool read_display_file(const std::string& path, DisplayFile& file, std::string& error) {
  // O_NOCTTY: a terminal named as the file never becomes this process's controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat status {};
  // A directory fails at its first read, with EISDIR.
  bool ok = ::fstat(fd, &status) == 0;
  // The size only saves reallocations; the reading itself goes on until read() returns 0.
  if (ok && S_ISREG(status.st_mode)) file.bytes.reserve(static_cast<std::size_t>(status.st_size));
  ok = ok && read_all(fd, file.bytes);
  // The message is made before close(), which may change errno.
  if (!ok) error = std::strerror(errno);
  ::close(fd);
  file.date = modification_date(status);
  return ok;
}

}  // namespace viewer
