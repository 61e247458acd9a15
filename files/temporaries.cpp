/*
 * Makes, names, locks and removes the files a writer fills beside its target. A writer starts
 * either with a nameless file, which Namer links in later, or with a named one from make_named.
 * Clearing walks a directory and passes each matching entry through lock_entry and
 * remove_if_still, so an entry is unlinked only after its lock was won. The directory's own lock
 * is what make_named and the clearing walk have in common.
 */
#include "files/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <random>

#include "files/unique_fd.h"

namespace host::temporaries {
namespace {

// The mark between the target's name and the random letters of a temporary name.
constexpr std::string_view kTemporaryMark = ".gazetik~";
constexpr int kTemporaryLetters = 6;
// A lock another writer holds is held for a moment (two renames); this long at most.
constexpr int kLockWaitMilliseconds = 1000;

bool is_letter_or_digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int open_listing(int dir_fd) {
  return ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

bool is_temporary_name(std::string_view name) {
  // The mark has 9 bytes, so the tail is 15 and the shortest name accepted has 17: a dot, one byte
  // of target, the tail.
  const std::size_t tail = kTemporaryMark.size() + kTemporaryLetters;
  if (name.size() < 2 + tail || name.front() != '.') return false;
  if (name.substr(name.size() - tail, kTemporaryMark.size()) != kTemporaryMark) return false;
  return std::all_of(name.end() - kTemporaryLetters, name.end(), is_letter_or_digit);
}

std::string temporary_name_for(std::string_view target) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Seeded once: a random device costs more to set up than the whole copy of a small file,
  // and the letters need only differ.
  static std::minstd_rand random{std::random_device{}()};
  // The cut at 230 bytes bounds the result at 1 + 230 + 9 + 6 = 246, within the usual limit of 255
  // for one name.
  std::string name = "." + std::string(target.substr(0, 230)) + std::string(kTemporaryMark);
  for (int i = 0; i < kTemporaryLetters; ++i) {
    // The array's size counts its closing null; less one, the index runs from 0 to 61.
    name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
  }
  return name;
}

bool entry_is(int dir_fd, const std::string& name, const struct stat& expected) {
  struct stat st;
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, expected);
}

bool take_lock(int fd, int operation, bool wait) {
  for (int waited = 0;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    // Only a lock held elsewhere is worth waiting for. Each pause lasts at least a millisecond,
    // and after 1000 of them one last try decides; an EINTR is not counted.
    if (errno != EWOULDBLOCK || !wait || waited++ >= kLockWaitMilliseconds) return false;
    const timespec pause = {0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

int make_unnamed(int dir_fd, mode_t mode) {
  // Without O_EXCL here, the nameless file may still be linked into a directory later.
  return ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

int make_named(int dir_fd, std::string_view target, mode_t mode, std::string& name) {
  // Where the directory cannot be listed, no clearing run can find the file either.
  const UniqueFd guard(open_listing(dir_fd));
  if (guard.get() >= 0) take_lock(guard.get(), LOCK_SH, true);
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    name = temporary_name_for(target);
    // O_EXCL turns a name already taken into EEXIST, which draws new letters; any other error ends
    // the loop.
    fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd >= 0) ::flock(fd, LOCK_EX);
  return fd;  // the guard's lock goes with it, errno kept
}

bool unnamed_files_can_be_named() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

bool Namer::give_name(int fd, int dir_fd, const std::string& name) {
  if (!direct_refused_) {
    if (::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT) return false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  // Set only after the /proc link worked: ENOENT can also come from a directory that is gone,
  // which says nothing about the direct way.
  direct_refused_ = true;
  return true;
}

int open_entry(int dir_fd, const char* name, struct stat& st) {
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISREG(st.st_mode)) return -1;
  // The entry may change after the status was read: O_NOFOLLOW then refuses a link, and O_NONBLOCK
  // keeps a FIFO from stalling the open.
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(dir_fd, name, O_RDONLY | flags);
  if (fd < 0) fd = ::openat(dir_fd, name, O_WRONLY | flags);
  return fd;
}

int lock_entry(int dir_fd, const char* name, struct stat& st, bool wait) {
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return -1;
  UniqueFd fd(open_entry(dir_fd, name, st));
  struct stat locked;
  // The first comparison proves that the file opened is the one whose status was read. The second
  // is made under the lock, since a former holder may have renamed or unlinked the file before
  // letting go. On failure UniqueFd closes the descriptor, and the lock goes with it.
  if (fd.get() < 0 || !take_lock(fd.get(), LOCK_EX, wait) || ::fstat(fd.get(), &locked) != 0 ||
      !same_file(locked, st) || !entry_is(dir_fd, name, locked)) {
    return -1;
  }
  return fd.release();
}

bool remove_if_still(int dir_fd, const char* name, int locked_fd) {
  struct stat locked;
  if (::fstat(locked_fd, &locked) != 0 || !entry_is(dir_fd, name, locked)) return false;
  return ::unlinkat(dir_fd, name, 0) == 0;
}

ClearedDirectories::~ClearedDirectories() {
  for (const int fd : held_) ::close(fd);
}

bool ClearedDirectories::cleared_before(int dir_fd) {
  constexpr std::size_t kRemembered = 64;
  struct stat where;
  if (::fstat(dir_fd, &where) != 0) return false;
  const std::pair<dev_t, ino_t> key{where.st_dev, where.st_ino};
  if (cleared_.count(key) != 0) return true;
  if (cleared_.size() < kRemembered) {
    // The duplicate keeps the inode in use. Where it cannot be made, the key is not stored either,
    // and the directory is simply cleared again next time.
    const int held = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (held >= 0) {
      held_.insert(held);
      cleared_.insert(key);
    }
  }
  return false;
}

ClearedDirectories& ClearedDirectories::of_this_run() {
  static ClearedDirectories memory;
  return memory;
}

void clear_stale_temporaries(int dir_fd, ClearedDirectories& memory) noexcept {
  if (memory.cleared_before(dir_fd)) return;
  // A fresh open has its own read position and its own flock, where a duplicate of dir_fd would
  // share both with the caller.
  const int list_fd = open_listing(dir_fd);
  if (list_fd < 0) return;
  DIR* dir = ::fdopendir(list_fd);
  // Once fdopendir succeeds the stream owns list_fd, and closedir closes it; only on failure is it
  // closed by hand.
  if (dir == nullptr) {
    ::close(list_fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_temporary_name(entry->d_name)) continue;
    // The directory's own lock: no named temporary is being made and locked meanwhile. A
    // writer making one now keeps it; the next run finds the candidate again if stale.
    if (!take_lock(list_fd, LOCK_EX, false)) continue;
    struct stat st;
    // No waiting: a lock that is held marks a live writer, so the entry is passed over.
    const UniqueFd fd(lock_entry(list_fd, entry->d_name, st, false));
    if (fd.get() >= 0) remove_if_still(list_fd, entry->d_name, fd.get());
    ::flock(list_fd, LOCK_UN);
  }
  ::closedir(dir);
}

}  // namespace host::temporaries
