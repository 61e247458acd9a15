// The temporaries a replacement writes into: their names, their locks, and clearing the
// stale ones that killed runs left.
//
// A temporary is this program's own file beside its target, ".NAME.gazetik~XXXXXX" where it
// has a name at all. It is held locked (flock) from its first name until that name is gone:
// an unnamed file is locked before it is given one, a named one is made and locked while the
// directory's shared lock keeps clearing runs out. A clearing run takes the directory's
// lock exclusively for each candidate, then the file's own lock, and removes it only while
// the name still holds the file it locked. So a temporary whose lock is free was left by a
// run that was killed, and a live writer's temporary is never taken.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace host::temporaries {

// ".NAME.gazetik~XXXXXX": the names that this program's temporaries have, and only those.
bool is_temporary_name(std::string_view name);

// A fresh temporary name for a file named `target` (random letters; a name taken is simply
// tried again).
std::string temporary_name_for(std::string_view target);

// The entry `name` of `dir_fd` itself (links not followed) is the file `expected`.
bool entry_is(int dir_fd, const std::string& name, const struct stat& expected);

// A file without a name in the directory, or -1 (errno set). Nobody else can reach it, so it
// needs its lock only before it is given a temporary name.
int make_unnamed(int dir_fd, mode_t mode);

// Where the file system cannot make a file without a name: one named temporary, made and
// locked before any clearing run can see it; its name in `name`. -1 (errno set) on failure.
int make_named(int dir_fd, std::string_view target, mode_t mode, std::string& name);

// An unnamed file can always be named through /proc/self/fd. Without /proc every temporary
// has a name from the start.
bool unnamed_files_can_be_named();

// Gives unnamed files their names, never over an existing entry (EEXIST). The kernel links
// a file straight from its descriptor for the user who opened it (Linux 6.10 on; before,
// only with CAP_DAC_READ_SEARCH, else ENOENT); through /proc it costs a lookup more. Once
// refused, it goes through /proc at once: one namer for the files of one directory.
class Namer {
 public:
  bool give_name(int fd, int dir_fd, const std::string& name);

 private:
  bool direct_refused_ = false;
};

// Takes `operation` (LOCK_SH, LOCK_EX) on `fd`; `wait` waits out a lock held a moment (a
// writer between two renames), a second at most.
bool take_lock(int fd, int operation, bool wait);

// Opens the regular file `name` of `dir_fd` (never through a link, never blocking) for
// reading, else for writing; its status in `st`. -1 for anything else.
int open_entry(int dir_fd, const char* name, struct stat& st);

// Opens the user's own regular file `name` of `dir_fd` (never anything else, never through
// a link) and takes its exclusive lock; `wait` retries a lock held a moment. Returns the
// locked descriptor, with the file's status in `st`, only while the name still holds the
// file locked; else -1.
int lock_entry(int dir_fd, const char* name, struct stat& st, bool wait);

// Removes `name` of `dir_fd` where it still holds the file that `locked_fd` has locked.
bool remove_if_still(int dir_fd, const char* name, int locked_fd);

// Which directories this run has cleared already: COPY writes many files into one. Each
// directory remembered stays open, so that its inode number cannot pass to another
// directory while the memory lasts; past a few, every one is cleared each time.
class ClearedDirectories {
 public:
  ClearedDirectories() = default;
  ~ClearedDirectories();
  ClearedDirectories(const ClearedDirectories&) = delete;
  ClearedDirectories& operator=(const ClearedDirectories&) = delete;

  // True where `dir_fd`'s directory was cleared before; else remembers it.
  bool cleared_before(int dir_fd);

  // The memory of this run: programs clear each directory once.
  static ClearedDirectories& of_this_run();

 private:
  std::set<std::pair<dev_t, ino_t>> cleared_;
  std::set<int> held_;
};

// Removes this program's temporaries in the directory that nobody holds: a run killed while
// writing left them. Only the user's own regular files, only by the name pattern, and each
// only while its lock is taken here and the name still holds it. Leaves no descriptor open
// but those `memory` keeps for the directory itself.
void clear_stale_temporaries(int dir_fd, ClearedDirectories& memory) noexcept;

}  // namespace host::temporaries
