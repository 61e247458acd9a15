// Writing a file where it lies, for a file that cannot be replaced by a rename (a directory
// that takes no new file, a file of several hard links). The new content is gathered and
// goes out at commit in one write, then the old tail is cut; the old bytes are kept first,
// and any failure puts them back with the old times. Only a kill in that one write, or
// between it and the cut, can leave the file changed.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "files/error_codes.h"
#include "files/unique_fd.h"

namespace host {

class InPlaceWriter {
 public:
  // Reopens `name` of `dir_fd` for reading and writing where the entry is still the file
  // `expected` that was opened first; another file put under the name since is refused (75)
  // and never written. A user who may not read the file is refused before a byte of it is
  // touched, since the bytes each write covers must be kept.
  DosError open(int dir_fd, const std::string& name, const struct stat& expected);

  int fd() const { return fd_.get(); }
  const struct stat& file() const { return old_; }
  // Taken whole, for commit.
  void gather(const char* data, std::size_t size) { gathered_.append(data, size); }
  // The new content in one write, the old tail cut, then the sync; 0 or the code. After a
  // failure the caller calls restore().
  DosError commit();
  // Every old byte and the old times back, where anything was written. Never fails visibly.
  void restore() noexcept;

 private:
  bool keep_old_bytes();

  UniqueFd fd_;
  struct stat old_ = {};
  std::string gathered_;     // the new content, written at commit
  std::string overwritten_;  // the old bytes, put back on failure
  bool touched_ = false;     // the file was written
};

}  // namespace host
