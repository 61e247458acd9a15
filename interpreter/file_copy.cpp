#include "interpreter/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "host/error_codes.h"
#include "interpreter/data_copy.h"

namespace interpreter {
namespace {

using host::MissingPart;
using host::dos_error::kPathFileAccess;

// Where the copy is written: the open file, its name, and the name to rename it to (empty
// when it is written under its final name).
struct Output {
  int fd = -1;
  std::string written;
  std::string final_name;
  mode_t mode = 0;  // the permission bits it was created with
};

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int code_of(int err, MissingPart part = MissingPart::kFinal) {
  return host::dos_error_from_errno(err, part);
}

// Non-blocking, so that a FIFO swapped in after the listing cannot stall the open.
int open_source(const std::string& path, struct stat& st, int& code) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    code = code_of(errno);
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

// Created with the source's permission bits, so that mostly no fchmod is needed after.
int open_new(const std::string& target, mode_t mode, Output& out) {
  out.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode & 0777);
  if (out.fd < 0) return errno;
  out.written = target;
  out.mode = (mode & 0777) & ~creation_mask();
  return 0;
}

// The file that a replacement renames onto: a symbolic link is followed to it.
int open_replacement(const std::string& target, Output& out) {
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return code_of(errno);
  char resolved[PATH_MAX];
  if (::realpath(target.c_str(), resolved) == nullptr) return code_of(errno, MissingPart::kMiddle);
  out.final_name = resolved;
  std::string temp = directory_of(out.final_name) + "/.gzcopy-XXXXXX";
  out.fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out.fd < 0) return code_of(errno, MissingPart::kMiddle);
  out.written = temp;
  out.mode = 0600;
  return 0;
}

// Opens the output for `target`, or says why not. A new file is tried first, since that is
// the usual case; only a name that exists is looked at more closely.
CopyResult open_output(const std::string& target, const struct stat& source, Output& out) {
  const int err = open_new(target, source.st_mode, out);
  if (err != EEXIST) return {err == 0 ? 0 : code_of(err, MissingPart::kMiddle)};
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) {
    // Gone again, or a dangling link: not written through.
    return {errno == ENOENT ? kPathFileAccess : code_of(errno, MissingPart::kMiddle)};
  }
  if (st.st_dev == source.st_dev && st.st_ino == source.st_ino) return {kPathFileAccess, true};
  if (!S_ISREG(st.st_mode)) return {kPathFileAccess};
  return {open_replacement(target, out)};
}

// Data, permission bits and times; then the name.
int finish(int in, const struct stat& source, Output& out) {
  if (const int err = copy_data(in, out.fd, source.st_size)) return code_of(err);
  const mode_t mode = source.st_mode & 07777;
  if (mode != out.mode && ::fchmod(out.fd, mode) != 0) return code_of(errno);
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (::futimens(out.fd, times) != 0) return code_of(errno);
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return code_of(errno);
  if (!out.final_name.empty() && ::rename(out.written.c_str(), out.final_name.c_str()) != 0) {
    return code_of(errno, MissingPart::kMiddle);
  }
  return 0;
}

}  // namespace

CopyResult copy_file(const std::string& source, const std::string& target) {
  struct stat st;
  int code = 0;
  const int in = open_source(source, st, code);
  if (in < 0) return {code};
  Output out;
  CopyResult result = open_output(target, st, out);
  if (result.code == 0) result.code = finish(in, st, out);
  if (result.code != 0 && !out.written.empty()) {
    if (out.fd >= 0) ::close(out.fd);
    ::unlink(out.written.c_str());
  }
  ::close(in);
  return result;
}

}  // namespace interpreter
