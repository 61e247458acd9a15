// A display file read in pieces, so that a file of any size, /dev/zero or a pipe is walked
// in a fixed amount of memory: one buffer of kPieceSize bytes, read again and again.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "viewer/display_walk.h"

namespace viewer {

class DisplaySource {
 public:
  static constexpr std::size_t kPieceSize = 1 << 16;

  DisplaySource();
  ~DisplaySource();
  DisplaySource(const DisplaySource&) = delete;
  DisplaySource& operator=(const DisplaySource&) = delete;

  // Opens the file and reads its first piece, so that a file that cannot be read (a
  // directory, say) fails here; false with error() saying why.
  bool open(const std::string& path);
  // Walks the file from where it stands to its end or until the events stop; false after
  // a failed read (error() says why).
  bool walk(DisplayEvents& events);

  const std::string& date() const { return date_; }  // last modification, CCYYMMDD
  const std::string& error() const { return error_; }

 private:
  // Reads after the `held` bytes at the buffer's front; the bytes read, 0 at the end, -1
  // after a failure. A signal that arrives asks `events` whether to go on.
  long read_piece(std::size_t held, DisplayEvents* events);

  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t first_size_ = 0;  // bytes of the first piece, not yet walked when fresh_
  bool fresh_ = false;
  std::string date_;
  std::string error_;
};

}  // namespace viewer
