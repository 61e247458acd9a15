#include "interpreter/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/dos_names.h"
#include "files/error_codes.h"
#include "files/file_replace.h"
#include "interpreter/data_copy.h"

namespace interpreter {
namespace {

using host::dos_error_from_errno;
using host::dos_error::kPathFileAccess;

// Non-blocking, so that a FIFO swapped in after the listing cannot stall the open.
int open_source(int dir_fd, const std::string& path, struct stat& st, host::DosError& code) {
  const int fd = ::openat(dir_fd, path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    code = dos_error_from_errno(errno);
  } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    code = kPathFileAccess;
    ::close(fd);
    return -1;
  }
  return fd;
}

// The process's file creation mask, read once.
mode_t creation_mask() {
  static const mode_t mask = [] {
    const mode_t old = ::umask(0);
    ::umask(old);
    return old;
  }();
  return mask;
}

// A copy carries the source's bits and times; a new file appears under its name only when
// complete, unsynced as cp leaves it, an existing one is replaced whole and synced first.
// Special files are refused.
host::ReplaceOptions replace_options(const struct stat& source) {
  return host::ReplaceOptions::copy(source.st_mode & 0777);  // mostly no fchmod needed after
}

// The target is the source itself: refused before it is opened, whatever its rights.
CopyResult check_target(const std::string& target, const struct stat& source) {
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return {};
  if (st.st_dev == source.st_dev && st.st_ino == source.st_ino) return {kPathFileAccess, true};
  return {};
}

// Data, permission bits and times: all but the name.
host::DosError fill(int in, const struct stat& source, host::FileReplacement& out,
                    const std::atomic<bool>* cancelled = nullptr) {
  if (const host::DosError error = copy_data(in, out.fd(), source.st_size, cancelled)) {
    return error;
  }
  const mode_t mode = source.st_mode & 07777;
  const mode_t created = (source.st_mode & 0777) & ~creation_mask();
  if (mode != created && ::fchmod(out.fd(), mode) != 0) return dos_error_from_errno(errno);
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (::futimens(out.fd(), times) != 0) return dos_error_from_errno(errno);
  return host::dos_error::kNone;
}

host::DosError finish(int in, const struct stat& source, host::FileReplacement& out) {
  if (const host::DosError error = fill(in, source, out)) return error;
  return out.commit();
}

}  // namespace

CopyResult copy_file(const std::string& source, const std::string& target) {
  struct stat st;
  host::DosError code = host::dos_error::kNone;
  const int in = open_source(AT_FDCWD, source, st, code);
  if (in < 0) return {code};
  CopyResult result = check_target(target, st);
  host::FileReplacement out;
  if (result.code == 0) result.code = out.open(target, replace_options(st));
  if (result.code == 0) result.code = finish(in, st, out);
  ::close(in);
  return result;  // a replacement not committed is discarded here
}

std::string SourceEntry::path() const {
  return host::join_host_path(directory, name);
}

PreparedCopy prepare_new_file(const SourceEntry& source, const host::TargetDirectory& directory,
                              const std::string& name, const std::atomic<bool>* ahead_cancelled) {
  PreparedCopy made;
  struct stat st;
  const int in = source.directory_fd == AT_FDCWD
                     ? open_source(AT_FDCWD, source.path(), st, made.code)
                     : open_source(source.directory_fd, source.name, st, made.code);
  if (in < 0) return made;
  host::ReplaceOptions options = replace_options(st);
  options.unnamed_only = ahead_cancelled != nullptr;
  made.code = made.file.open_new_in(directory, name, options);
  if (made.code == 0) made.code = fill(in, st, made.file, ahead_cancelled);
  ::close(in);
  if (made.code != 0) made.file.discard();
  return made;
}

CopyResult copy_new_file(const SourceEntry& source, const host::TargetDirectory& directory,
                         const std::string& name, const std::string& target_directory) {
  PreparedCopy made = prepare_new_file(source, directory, name, nullptr);
  if (made.code == 0) made.code = made.file.commit();
  if (made.code != 0 && made.file.name_taken()) {
    return copy_file(source.path(), host::join_host_path(target_directory, name));
  }
  return {made.code};
}

}  // namespace interpreter
