#include "files/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string_view>
#include <utility>

#include "files/dos_names.h"
#include "files/error_codes.h"

namespace host {
namespace {

using dos_error::kNone;
using dos_error::kPathFileAccess;

DosError code_of(int err, MissingPart missing = MissingPart::kFinal) {
  return dos_error_from_errno(err, missing);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The entry `name` of `dir_fd` itself (links not followed) is the file `expected`.
bool entry_is(int dir_fd, const std::string& name, const struct stat& expected) {
  struct stat st;
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, expected);
}

int open_directory(const std::string& dir) {
  return ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The owner and permission bits of the file replaced, as far as the user may give them;
// the mode goes last because a change of owner clears set-id bits.
void give_attributes(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Not ours to give away: the new file stays the user's own.
  }
  ::fchmod(fd, old.st_mode & 07777);
}

ssize_t write_retrying(int fd, const char* data, std::size_t size) {
  ssize_t written;
  do {
    written = ::write(fd, data, size);
  } while (written < 0 && errno == EINTR);
  return written;
}

void write_back(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The mark between the target's name and the random letters of a temporary name.
constexpr std::string_view kTemporaryMark = ".gazetik~";
constexpr int kTemporaryLetters = 6;

bool is_letter_or_digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// ".NAME.gazetik~XXXXXX": the names that this program's temporaries have, and only those.
bool is_temporary_name(std::string_view name) {
  const std::size_t tail = kTemporaryMark.size() + kTemporaryLetters;
  if (name.size() < 2 + tail || name.front() != '.') return false;
  if (name.substr(name.size() - tail, kTemporaryMark.size()) != kTemporaryMark) return false;
  return std::all_of(name.end() - kTemporaryLetters, name.end(), is_letter_or_digit);
}

// Where the file system cannot make a file without a name, temporaries are named at once.
bool unnamed_unsupported(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT;
}

// An unnamed file can always be named through /proc/self/fd. Without /proc every temporary
// has a name from the start.
bool unnamed_files_can_be_named() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

// A file without a name in the directory: nobody can see it, so a kill leaves nothing.
int make_unnamed(int dir_fd, mode_t mode) {
  return ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// Gives the unnamed file `fd` the name `name`, never over an existing entry (EEXIST). The
// kernel links it straight from its descriptor for the user who opened it (Linux 6.10 on;
// before, only with CAP_DAC_READ_SEARCH, else ENOENT); through /proc it costs a lookup more.
bool give_name(int fd, int dir_fd, const std::string& name) {
  static bool direct_refused = false;
  if (!direct_refused) {
    if (::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT) return false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  direct_refused = true;
  return true;
}

// Where no unnamed file can be had: made under its name and locked at once. A run clearing
// the folder in the moment between can take it; the commit then fails and nothing is lost.
int make_named(int dir_fd, const std::string& name, mode_t mode) {
  const int fd =
      ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  if (fd >= 0) ::flock(fd, LOCK_EX);
  return fd;
}

// Opens the user's own regular file `name` to test its lock; never opens anything else.
int open_for_lock(int dir_fd, const char* name, struct stat& st) {
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return -1;
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(dir_fd, name, O_RDONLY | flags);
  if (fd < 0) fd = ::openat(dir_fd, name, O_WRONLY | flags);
  return fd;
}

// Whether the directory was cleared already in this run: COPY writes many files into one.
// Each directory remembered stays open, so that its inode number cannot pass to another
// directory while the run lasts; past a few, every one is cleared each time.
bool cleared_before(int dir_fd) {
  constexpr std::size_t kRemembered = 64;
  static std::set<std::pair<dev_t, ino_t>> cleared;
  struct stat where;
  if (::fstat(dir_fd, &where) != 0) return false;
  const std::pair<dev_t, ino_t> key{where.st_dev, where.st_ino};
  if (cleared.count(key) != 0) return true;
  if (cleared.size() < kRemembered && ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0) >= 0) {
    cleared.insert(key);
  }
  return false;
}

// Removes this program's temporaries in the directory that nobody holds: a run killed while
// writing left them. Only the user's own regular files, only by the name pattern, and each
// only while its lock is taken here.
void clear_stale_temporaries(int dir_fd) noexcept {
  if (cleared_before(dir_fd)) return;
  const int list_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return;
  DIR* dir = ::fdopendir(list_fd);
  if (dir == nullptr) {
    ::close(list_fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_temporary_name(entry->d_name)) continue;
    struct stat st;
    const int fd = open_for_lock(list_fd, entry->d_name, st);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && entry_is(list_fd, entry->d_name, st)) {
      ::unlinkat(list_fd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace

bool still_in_place(const PlacedFile& file) {
  struct stat st;
  return ::lstat(file.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
         st.st_dev == file.device && st.st_ino == file.inode;
}

void ignore_file_size_signal() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

TargetDirectory::TargetDirectory(const std::string& host_path) : fd_(open_directory(host_path)) {
  if (fd_ >= 0) clear_stale_temporaries(fd_);
}

TargetDirectory::~TargetDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

FileReplacement::~FileReplacement() {
  discard();
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept {
  *this = std::move(other);
}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this == &other) return *this;
  discard();
  options_ = other.options_;
  way_ = std::exchange(other.way_, Way::kClosed);
  fd_ = std::exchange(other.fd_, -1);
  dir_fd_ = std::exchange(other.dir_fd_, -1);
  owns_dir_ = std::exchange(other.owns_dir_, true);
  name_taken_ = other.name_taken_;
  path_ = std::move(other.path_);
  name_ = std::move(other.name_);
  temporary_ = std::move(other.temporary_);
  unnamed_ = std::exchange(other.unnamed_, false);
  linked_under_name_ = std::exchange(other.linked_under_name_, false);
  old_ = other.old_;
  has_old_ = std::exchange(other.has_old_, false);
  made_ = other.made_;
  has_made_ = std::exchange(other.has_made_, false);
  written_ = std::exchange(other.written_, 0);
  gathered_ = std::move(other.gathered_);
  overwritten_ = std::move(other.overwritten_);
  touched_ = std::exchange(other.touched_, false);
  return *this;
}

DosError FileReplacement::open(const std::string& path, const ReplaceOptions& options) {
  discard();
  name_taken_ = false;
  options_ = options;
  path_ = path;
  // A special file that is refused is not even opened: opening some devices acts.
  struct stat target;
  if (!options.devices_in_place && ::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
    return kPathFileAccess;
  }
  if (options.only_own_regular_file && ::lstat(path.c_str(), &target) == 0 &&
      !(S_ISREG(target.st_mode) && target.st_uid == ::geteuid())) {
    return kPathFileAccess;
  }
  // O_NONBLOCK only for the open, so that a FIFO without a reader or a line without carrier
  // fails instead of hanging.
  const int nofollow = options.only_own_regular_file ? O_NOFOLLOW : 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | nofollow);
  DosError error = kNone;
  if (fd >= 0) {
    error = open_existing(fd, path);
  } else if (errno == ELOOP && nofollow != 0) {
    error = kPathFileAccess;  // a link put there since the check
  } else if (errno != ENOENT) {
    error = code_of(errno, MissingPart::kMiddle);
  } else {
    struct stat st;
    // A dangling link: there is no file whose rights the kernel could check.
    error = ::lstat(path.c_str(), &st) == 0 ? kPathFileAccess : open_new(path);
  }
  if (error != 0) discard();
  return error;
}

DosError FileReplacement::open_existing(int fd, const std::string& path) {
  fd_ = fd;
  way_ = Way::kDevice;  // until known otherwise: closing is all that discard does
  struct stat st;
  if (::fstat(fd, &st) != 0) return code_of(errno);
  if (!S_ISREG(st.st_mode)) {
    if (!options_.devices_in_place) return kPathFileAccess;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return kNone;
  }
  if (options_.only_own_regular_file && st.st_uid != ::geteuid()) return kPathFileAccess;
  old_ = st;
  has_old_ = true;
  // Where the file lies with every link followed; the entry there must be the file opened.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return code_of(errno, MissingPart::kMiddle);
  const std::string where(real);
  std::free(real);
  dir_fd_ = open_directory(host_directory_of(where));
  if (dir_fd_ < 0) return code_of(errno, MissingPart::kMiddle);
  name_ = base_of(where);
  if (!entry_is(dir_fd_, name_, old_)) return kPathFileAccess;
  if (options_.in_place_when_linked && old_.st_nlink > 1) return open_in_place();
  const int temporary = create_temporary();
  if (temporary < 0) {
    const bool refused = errno == EACCES || errno == EPERM;
    if (refused && options_.in_place_when_directory_refuses) return open_in_place();
    return code_of(errno, MissingPart::kMiddle);
  }
  ::close(fd_);
  fd_ = temporary;
  way_ = Way::kTemporary;
  if (options_.attributes == Attributes::kFromOldFile) give_attributes(fd_, old_);
  return kNone;
}

DosError FileReplacement::open_new(const std::string& path) {
  dir_fd_ = open_directory(host_directory_of(path));
  if (dir_fd_ < 0) return code_of(errno, MissingPart::kMiddle);
  name_ = base_of(path);
  fd_ = create_temporary();
  if (fd_ < 0) return code_of(errno, MissingPart::kMiddle);
  way_ = Way::kTemporary;
  return kNone;
}

// The file is reopened for reading too, so that the bytes each write covers can be kept;
// a user who may not read it is refused before a byte of it is touched.
DosError FileReplacement::open_in_place() {
  const int fd = ::openat(dir_fd_, name_.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return code_of(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !same_file(st, old_)) {
    ::close(fd);
    return kPathFileAccess;
  }
  ::close(fd_);
  fd_ = fd;
  way_ = Way::kInPlace;
  return kNone;
}

DosError FileReplacement::open_new_in(const TargetDirectory& directory, const std::string& name,
                                      const ReplaceOptions& options) {
  discard();
  name_taken_ = false;
  options_ = options;
  if (directory.fd_ < 0) return dos_error::kPathNotFound;
  dir_fd_ = directory.fd_;
  owns_dir_ = false;
  path_ = name;
  name_ = name;
  fd_ = create_temporary(false);
  if (fd_ < 0) {
    const DosError error = code_of(errno, MissingPart::kMiddle);
    discard();
    return error;
  }
  way_ = Way::kTemporary;
  return kNone;
}

// Where the file system allows, the new content goes into a file without a name, which
// nobody can see and a kill leaves nothing of; commit names it. Else it is written under a
// hidden name beside the target, so wildcards never pick it up, marked as this program's
// own (".NAME.gazetik~XXXXXX") so that a later run can tell it from anyone else's, and held
// locked from before it has the name until it is closed: a temporary whose lock is free was
// left by a run that was killed.
int FileReplacement::create_temporary(bool clear_stale) {
  if (clear_stale) clear_stale_temporaries(dir_fd_);
  if (options_.unnamed_while_written && unnamed_files_can_be_named()) {
    const int fd = make_unnamed(dir_fd_, options_.creation_mode);
    if (fd >= 0) {
      note_made(fd);
      unnamed_ = true;
      return fd;
    }
    if (!unnamed_unsupported(errno)) return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporary_name();
    const int fd = make_named(dir_fd_, name, options_.creation_mode);
    if (fd >= 0) {
      note_made(fd);
      temporary_ = std::move(name);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  return -1;
}

std::string FileReplacement::temporary_name() const {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Seeded once: a random device costs more to set up than the whole copy of a small file,
  // and the letters need only differ (a name taken is simply tried again).
  static std::minstd_rand random{std::random_device{}()};
  std::string name = "." + name_.substr(0, 230) + std::string(kTemporaryMark);
  for (int i = 0; i < kTemporaryLetters; ++i) {
    name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
  }
  return name;
}

// The unnamed file gets its name while it is still open: a new file its final name, which
// the link never takes from a file that appeared there meanwhile; a replacement a hidden
// temporary name, locked first, for the exchange with the old file.
DosError FileReplacement::name_unnamed() {
  if (!has_old_) {
    if (give_name(fd_, dir_fd_, name_)) {
      unnamed_ = false;
      linked_under_name_ = true;
      return kNone;
    }
    name_taken_ = errno == EEXIST;
    return code_of(errno, MissingPart::kMiddle);
  }
  if (::flock(fd_, LOCK_EX) != 0) return code_of(errno);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporary_name();
    if (give_name(fd_, dir_fd_, name)) {
      unnamed_ = false;
      temporary_ = std::move(name);
      return kNone;
    }
    if (errno != EEXIST) break;
  }
  return code_of(errno, MissingPart::kMiddle);
}

// Everything the old file held, read before a byte of it is written over.
bool FileReplacement::keep_old_bytes() {
  overwritten_.clear();
  while (static_cast<off_t>(overwritten_.size()) < old_.st_size) {
    char buffer[4096];
    const std::size_t want = std::min<std::size_t>(
        sizeof buffer, static_cast<std::size_t>(old_.st_size) - overwritten_.size());
    const ssize_t n = ::pread(fd_, buffer, want, static_cast<off_t>(overwritten_.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;  // shorter than it was: nothing more to keep
    overwritten_.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

ssize_t FileReplacement::write(const char* data, std::size_t size) {
  if (way_ == Way::kInPlace) {
    gathered_.append(data, size);
    written_ += static_cast<off_t>(size);
    return static_cast<ssize_t>(size);
  }
  const ssize_t written = write_retrying(fd_, data, size);
  if (written > 0) written_ += written;
  return written;
}

// The new content in one write, then the old tail cut: the smallest window in which a kill
// can leave a mixture. A short write is a full disk or a file-size limit.
DosError FileReplacement::write_in_place() {
  if (!keep_old_bytes()) return code_of(errno);
  touched_ = true;
  ssize_t n;
  do {
    n = ::pwrite(fd_, gathered_.data(), gathered_.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return code_of(errno);
  if (static_cast<std::size_t>(n) < gathered_.size()) return dos_error::kDiskFull;
  if (::ftruncate(fd_, written_) != 0) return code_of(errno);
  return kNone;
}

DosError FileReplacement::commit(PlacedFile* placed) {
  const struct stat file = way_ == Way::kInPlace ? old_ : made_;
  const bool names_a_file = way_ != Way::kDevice;
  DosError error = sync_data();
  if (error == 0 && unnamed_) error = name_unnamed();
  // After a good sync a failing close of a file written in place loses nothing.
  if (error == 0 && ::close(std::exchange(fd_, -1)) != 0 && way_ != Way::kInPlace) {
    error = code_of(errno);
  }
  if (error == 0 && way_ == Way::kTemporary && !temporary_.empty()) {
    error = put_temporary_in_place();
  }
  if (error != 0) {
    discard();
    return error;
  }
  if (placed != nullptr && names_a_file) *placed = {path_, file.st_dev, file.st_ino};
  way_ = Way::kClosed;
  close_all();
  return kNone;
}

// The new text reaches the disk before it takes the old one's place (a new file only when
// the caller asks for it); in place, it is written and the old tail cut first, all of the
// old kept so that a failing sync can put it back.
DosError FileReplacement::sync_data() {
  if (way_ == Way::kInPlace) {
    if (const DosError error = write_in_place()) return error;
  }
  const bool replacing = has_old_ || way_ == Way::kInPlace;
  const bool synced = way_ != Way::kDevice && (replacing || options_.new_file == NewFile::kSynced);
  if (synced && ::fsync(fd_) != 0 && errno != EINVAL) return code_of(errno);
  return kNone;
}

// A new name must still be free, an old file must still be the one opened: renameat2
// checks either as it renames. Where the file system lacks it, the check comes just before.
DosError FileReplacement::put_temporary_in_place() {
  if (has_old_) return exchange_with_old();
  if (::renameat2(dir_fd_, temporary_.c_str(), dir_fd_, name_.c_str(), RENAME_NOREPLACE) == 0) {
    temporary_.clear();
    return kNone;
  }
  name_taken_ = errno == EEXIST;
  if (errno != EINVAL && errno != ENOSYS) return code_of(errno, MissingPart::kMiddle);
  struct stat st;
  if (::fstatat(dir_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    name_taken_ = true;
    return kPathFileAccess;
  }
  if (::renameat(dir_fd_, temporary_.c_str(), dir_fd_, name_.c_str()) != 0) {
    return code_of(errno, MissingPart::kMiddle);
  }
  temporary_.clear();
  return kNone;
}

// After the exchange the temporary name holds what stood under the final name: the old file,
// which goes; anything else swapped in meanwhile is put back and the replacement refused.
DosError FileReplacement::exchange_with_old() {
  const char* temporary = temporary_.c_str();
  const char* name = name_.c_str();
  if (::renameat2(dir_fd_, temporary, dir_fd_, name, RENAME_EXCHANGE) == 0) {
    if (!entry_is(dir_fd_, temporary_, old_)) {
      ::renameat2(dir_fd_, temporary, dir_fd_, name, RENAME_EXCHANGE);
      return kPathFileAccess;
    }
    ::unlinkat(dir_fd_, temporary, 0);
    temporary_.clear();
    return kNone;
  }
  if (errno != EINVAL && errno != ENOSYS) return code_of(errno, MissingPart::kMiddle);
  if (!entry_is(dir_fd_, name_, old_)) return kPathFileAccess;
  if (::renameat(dir_fd_, temporary, dir_fd_, name) != 0) {
    return code_of(errno, MissingPart::kMiddle);
  }
  temporary_.clear();
  return kNone;
}

// Only the file this replacement made is removed, never one put under its name since.
void FileReplacement::remove_if_ours(const std::string& name) noexcept {
  if (has_made_ && entry_is(dir_fd_, name, made_)) ::unlinkat(dir_fd_, name.c_str(), 0);
}

bool FileReplacement::note_made(int fd) {
  has_made_ = fd >= 0 && ::fstat(fd, &made_) == 0;
  return fd >= 0;
}

void FileReplacement::restore_in_place() noexcept {
  if (!touched_) return;
  write_back(fd_, overwritten_);
  if (::ftruncate(fd_, old_.st_size) != 0) {
    // Nothing more can be done; the bytes written over are back.
  }
  const struct timespec times[2] = {old_.st_atim, old_.st_mtim};
  ::futimens(fd_, times);
}

void FileReplacement::discard() noexcept {
  if (way_ == Way::kTemporary && !temporary_.empty()) remove_if_ours(temporary_);
  if (way_ == Way::kTemporary && linked_under_name_) remove_if_ours(name_);
  if (way_ == Way::kInPlace) restore_in_place();
  way_ = Way::kClosed;
  close_all();
}

void FileReplacement::close_all() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (dir_fd_ >= 0 && owns_dir_) ::close(dir_fd_);
  dir_fd_ = -1;
  owns_dir_ = true;
  path_.clear();
  name_.clear();
  temporary_.clear();
  unnamed_ = false;
  linked_under_name_ = false;
  has_old_ = false;
  has_made_ = false;
  written_ = 0;
  gathered_.clear();
  overwritten_.clear();
  touched_ = false;
}

}  // namespace host
