// One file copied onto one host path, so that a failure never costs data: the source is
// never written, a file being replaced stays whole until its copy is complete, and a copy
// that fails leaves no partial file behind.
#pragma once

#include <atomic>
#include <string>

#include "files/error_codes.h"
#include "files/file_replace.h"

namespace interpreter {

struct CopyResult {
  host::DosError code = host::dos_error::kNone;  // the run-time error code of the failure
  bool onto_itself = false;                      // the target is the source file (code 75)
};

// Copies regular file `source` to `target`, keeping its permission bits and its times.
// A new target is written under a hidden temporary name beside it and renamed into place
// only when complete, never over a file that appeared meanwhile, so a kill leaves at most
// the temporary; a failed copy removes it. An existing target is replaced as
// host::FileReplacement replaces it: whole or not at all; a read-only target, a dangling
// link or another user's link that the kernel will not follow is refused (75), and a link
// that is followed keeps pointing at the replaced file. Directories, devices, FIFOs and
// sockets are refused on either side without being read.
CopyResult copy_file(const std::string& source, const std::string& target);

// A source file named by its directory, opened once for many files (O_PATH; or AT_FDCWD
// with the directory's path), and its name in that directory's listing.
struct SourceEntry {
  int directory_fd;
  const std::string& directory;  // host path of the directory
  const std::string& name;
  std::string path() const;
};

// The same for a target `name` in `directory` (host path `target_directory`) that the caller's
// listing of the directory, read in this run, does not hold in any letter case: none of the
// checks of an existing target is made. A file that has appeared under the name meanwhile
// is replaced as copy_file replaces it.
CopyResult copy_new_file(const SourceEntry& source, const host::TargetDirectory& directory,
                         const std::string& name, const std::string& target_directory);

// The first half of copy_new_file: the new file made without a name, filled, given the
// source's bits and times; committing it gives it `name`. On failure `code` says why and
// nothing is left. A file made ahead of its turn gives `ahead_cancelled`: it is never a
// named temporary (a file system without unnamed files fails it), and its copy stops once
// the flag is set.
struct PreparedCopy {
  host::FileReplacement file;
  host::DosError code = host::dos_error::kNone;
};
PreparedCopy prepare_new_file(const SourceEntry& source, const host::TargetDirectory& directory,
                              const std::string& name, const std::atomic<bool>* ahead_cancelled);

}  // namespace interpreter
