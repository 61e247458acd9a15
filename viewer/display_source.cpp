/*
 * Feeds a file to a DisplayWalk through one reused buffer. open() reads the first piece already,
 * and walk() starts with that piece before it reads more. Bytes the walk cannot decide yet move to
 * the buffer's front, and the next piece is read in behind them.
 */
#include "viewer/display_source.h"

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

}  // namespace

// Room for a full piece behind the most bytes a walk may leave undecided.
DisplaySource::DisplaySource()
    : buffer_(std::make_unique<char[]>(kPieceSize + DisplayWalk::kMostHeld)) {}

DisplaySource::~DisplaySource() {
  if (fd_ >= 0) ::close(fd_);
}

bool DisplaySource::open(const std::string& path) {
  // O_NOCTTY: a terminal named as the file never becomes this process's controlling one.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (::fstat(fd_, &status) == 0) date_ = modification_date(status);
  // A directory fails at its first read, with EISDIR.
  const long count = read_piece(0, nullptr);
  if (count < 0) return false;
  first_size_ = static_cast<std::size_t>(count);
  fresh_ = true;
  return true;
}

long DisplaySource::read_piece(std::size_t held, DisplayEvents* events) {
  for (;;) {
    const ssize_t count = ::read(fd_, buffer_.get() + held, kPieceSize);
    if (count >= 0) return static_cast<long>(count);
    if (errno != EINTR) break;
    // This 0 looks like the end of the file, so walk() asks stopped() again before it finishes.
    if (events && events->stopped()) return 0;
  }
  error_ = std::strerror(errno);
  return -1;
}

bool DisplaySource::walk(DisplayEvents& events) {
  DisplayWalk walk(events);
  std::size_t held = 0;  // bytes at the buffer's front that the last piece left undecided
  long count = fresh_ ? static_cast<long>(first_size_) : read_piece(0, &events);
  // The first piece is used once; the buffer is overwritten from here on.
  fresh_ = false;
  while (count > 0) {
    const std::string_view piece(buffer_.get(), held + static_cast<std::size_t>(count));
    const std::size_t taken = walk.feed(piece);
    // Being stopped is no read error, so the answer is true.
    if (events.stopped()) return true;
    held = piece.size() - taken;
    // The two ranges may overlap, which memcpy would not allow.
    std::memmove(buffer_.get(), piece.data() + taken, held);
    count = read_piece(held, &events);
  }
  if (count < 0) return false;
  // Bytes still held at the end can wait for nothing more, so the walk settles them now.
  if (!events.stopped()) walk.finish({buffer_.get(), held});
  return true;
}

}  // namespace viewer
