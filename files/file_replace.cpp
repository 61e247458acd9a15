#include "files/file_replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "files/dos_names.h"
#include "files/file_writes.h"

namespace host {
namespace {

using dos_error::kNone;
using dos_error::kPathFileAccess;
using temporaries::entry_is;

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int open_directory(const std::string& dir) {
  return ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

temporaries::ClearedDirectories& cleared_of(const ReplaceOptions& options) {
  return options.cleared != nullptr ? *options.cleared
                                    : temporaries::ClearedDirectories::of_this_run();
}

// The owner and permission bits of the file replaced, as far as the user may give them;
// the mode goes last because a change of owner clears set-id bits.
void give_attributes(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Not ours to give away: the new file stays the user's own.
  }
  ::fchmod(fd, old.st_mode & 07777);
}

// The file made for the content: unnamed where the file system allows, which nobody can see
// and a kill leaves nothing of; else under a hidden name beside the target, so wildcards
// never pick it up, locked from its making. An unnamed file that cannot be made
// for another reason is made named, so that the failure is the one a named path gives (a
// directory deleted meanwhile refuses unnamed files with EPERM, named ones with ENOENT).
int make_temporary(int dir_fd, const std::string& target, const ReplaceOptions& options,
                   std::string& name, bool& unnamed) {
  if (options.unnamed_while_written && temporaries::unnamed_files_can_be_named()) {
    const int fd = temporaries::make_unnamed(dir_fd, options.creation_mode);
    unnamed = fd >= 0;
    if (unnamed || options.unnamed_only) return fd;
  } else if (options.unnamed_only) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return temporaries::make_named(dir_fd, target, options.creation_mode, name);
}

// Gives an unnamed file a hidden temporary name, locked first.
bool name_temporary(int fd, int dir_fd, const std::string& target, temporaries::Namer& namer,
                    std::string& name) {
  if (::flock(fd, LOCK_EX) != 0) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = temporaries::temporary_name_for(target);
    if (namer.give_name(fd, dir_fd, name)) return true;
    if (errno != EEXIST) break;
  }
  name.clear();
  return false;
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

ReplaceOptions ReplaceOptions::text_file() {
  ReplaceOptions options;
  options.attributes = Attributes::from_old_file;
  options.new_file = NewFile::synced;
  options.devices_in_place = true;
  options.in_place_when_directory_refuses = true;
  options.in_place_when_linked = true;
  return options;
}

ReplaceOptions ReplaceOptions::copy(mode_t creation_mode) {
  ReplaceOptions options;
  options.attributes = Attributes::from_caller;
  options.new_file = NewFile::unsynced;
  options.creation_mode = creation_mode;
  options.devices_in_place = false;
  return options;
}

ReplaceOptions ReplaceOptions::file_to_run() {
  ReplaceOptions options;
  options.attributes = Attributes::from_caller;  // never an older file's bits
  options.new_file = NewFile::synced;
  options.creation_mode = 0644;
  options.devices_in_place = false;
  options.only_own_regular_file = true;
  return options;
}

ReplaceOptions ReplaceOptions::named_at_once() const {
  ReplaceOptions options = *this;
  options.unnamed_while_written = false;
  return options;
}

TargetDirectory::TargetDirectory(const std::string& host_path, const ReplaceOptions& options)
    : host_path_(host_path), fd_(open_directory(host_path)) {
  if (fd_.get() >= 0) temporaries::clear_stale_temporaries(fd_.get(), cleared_of(options));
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
  state_ = std::exchange(other.state_, Closed{});
  name_taken_ = other.name_taken_;
  return *this;
}

int FileReplacement::fd() const {
  if (const auto* device = std::get_if<Device>(&state_)) return device->fd.get();
  if (const auto* temporary = std::get_if<Temporary>(&state_)) return temporary->fd.get();
  if (const auto* in_place = std::get_if<InPlace>(&state_)) return in_place->writer.fd();
  return -1;
}

const struct stat* FileReplacement::replaced() const {
  if (const auto* temporary = std::get_if<Temporary>(&state_)) {
    return temporary->old ? &*temporary->old : nullptr;
  }
  if (const auto* in_place = std::get_if<InPlace>(&state_)) return &in_place->writer.file();
  return nullptr;
}

// Another writer's commit can replace the file between its open and the check of the entry
// that holds it; the open is then made again, with every check, on what the name holds now.
DosError FileReplacement::open(const std::string& path, const ReplaceOptions& options) {
  constexpr int kAttempts = 100;
  DosError error = kNone;
  bool replaced_meanwhile = true;
  for (int attempt = 0; attempt < kAttempts && replaced_meanwhile; ++attempt) {
    replaced_meanwhile = false;
    error = open_once(path, options, replaced_meanwhile);
  }
  return error;
}

DosError FileReplacement::open_once(const std::string& path, const ReplaceOptions& options,
                                    bool& replaced_meanwhile) {
  discard();
  name_taken_ = false;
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
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | nofollow));
  DosError error = kNone;
  if (fd.get() >= 0) {
    error = open_existing(std::move(fd), path, options, replaced_meanwhile);
  } else if (errno == ELOOP && nofollow != 0) {
    error = kPathFileAccess;  // a link put there since the check
  } else if (errno != ENOENT) {
    error = dos_error_from_errno(errno, MissingPart::middle);
  } else if (::lstat(path.c_str(), &target) == 0) {
    error = kPathFileAccess;  // a dangling link: no file whose rights the kernel could check
  } else {
    Temporary made;
    error = made.open_beside(path, path);
    if (error == 0) error = start_temporary(made, options, true);
  }
  if (error != 0) discard();
  return error;
}

DosError FileReplacement::open_existing(UniqueFd opened, const std::string& path,
                                        const ReplaceOptions& options, bool& replaced_meanwhile) {
  struct stat old;
  if (::fstat(opened.get(), &old) != 0) return dos_error_from_errno(errno);
  if (!S_ISREG(old.st_mode)) {
    if (!options.devices_in_place) return kPathFileAccess;
    ::fcntl(opened.get(), F_SETFL, ::fcntl(opened.get(), F_GETFL) & ~O_NONBLOCK);
    state_ = Device{std::move(opened)};
    return kNone;
  }
  if (options.only_own_regular_file && old.st_uid != ::geteuid()) return kPathFileAccess;
  // Where the file lies with every link followed; the entry there must be the file opened.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return dos_error_from_errno(errno, MissingPart::middle);
  const std::string where(real);
  std::free(real);
  Temporary replacing;
  if (const DosError error = replacing.open_beside(where, path)) return error;
  replacing.old = old;
  if (!entry_is(replacing.dir_fd, replacing.name, old)) {
    struct stat now;
    replaced_meanwhile =
        ::fstatat(replacing.dir_fd, replacing.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    return kPathFileAccess;
  }
  if (options.in_place_when_linked && old.st_nlink > 1) {
    InPlace in_place{{}, path};
    if (const DosError error = in_place.writer.open(replacing.dir_fd, replacing.name, old)) {
      return error;
    }
    state_ = std::move(in_place);
    return kNone;
  }
  replacing.old_file = std::move(opened);
  const int dir_fd = replacing.dir_fd;
  const std::string name = replacing.name;
  const DosError error = start_temporary(replacing, options, true);
  const bool refused = error == kPathFileAccess && (errno == EACCES || errno == EPERM);
  if (refused && options.in_place_when_directory_refuses) {
    InPlace in_place{{}, path};
    if (const DosError reopened = in_place.writer.open(dir_fd, name, old)) return reopened;
    state_ = std::move(in_place);
    return kNone;
  }
  if (error == 0 && options.attributes == Attributes::from_old_file) {
    give_attributes(std::get<Temporary>(state_).fd.get(), old);
  }
  return error;
}

DosError FileReplacement::Temporary::open_beside(const std::string& where,
                                                 const std::string& host_path) {
  own_directory.reset(open_directory(host_directory_of(where)));
  if (own_directory.get() < 0) return dos_error_from_errno(errno, MissingPart::middle);
  dir_fd = own_directory.get();
  path = host_path;
  name = base_of(where);
  replaces_what_appears = true;
  return kNone;
}

DosError FileReplacement::open_new_in(const TargetDirectory& directory, const std::string& name,
                                      const ReplaceOptions& options) {
  discard();
  name_taken_ = false;
  if (directory.fd_.get() < 0) return dos_error::kPathNotFound;
  Temporary made;
  made.dir_fd = directory.fd_.get();
  made.shared_namer = &directory.namer_;
  made.path = directory.host_path_ + (directory.host_path_.ends_with('/') ? "" : "/") + name;
  made.name = name;
  const DosError error = start_temporary(made, options, false);
  if (error != 0) discard();
  return error;
}

// Makes the temporary and takes the state; on failure `temporary` stays the caller's, errno
// as the failing call set it.
DosError FileReplacement::start_temporary(Temporary& temporary, const ReplaceOptions& options,
                                          bool clear) {
  if (clear) temporaries::clear_stale_temporaries(temporary.dir_fd, cleared_of(options));
  temporary.fd.reset(make_temporary(temporary.dir_fd, temporary.name, options, temporary.temporary,
                                    temporary.unnamed));
  if (temporary.fd.get() < 0) {
    const int err = errno;
    const DosError error = dos_error_from_errno(err, MissingPart::middle);
    errno = err;
    return error;
  }
  ::fstat(temporary.fd.get(), &temporary.made);
  temporary.synced = temporary.old || options.new_file == NewFile::synced;
  state_ = std::move(temporary);
  return kNone;
}

DosError FileReplacement::write(const char* data, std::size_t size) {
  if (auto* in_place = std::get_if<InPlace>(&state_)) {
    in_place->writer.gather(data, size);
    return kNone;
  }
  return write_once(fd(), std::string_view(data, size), {.device = is_device()});
}

DosError FileReplacement::commit(PlacedFile* placed) {
  DosError error = kNone;
  PlacedFile where;
  if (auto* device = std::get_if<Device>(&state_)) {
    if (!device->fd.close()) error = dos_error_from_errno(errno);
  } else if (auto* in_place = std::get_if<InPlace>(&state_)) {
    error = in_place->writer.commit();
    const struct stat& file = in_place->writer.file();
    where = {in_place->path, file.st_dev, file.st_ino};
  } else if (auto* temporary = std::get_if<Temporary>(&state_)) {
    error = put_in_place(*temporary);
    name_taken_ = error != 0 && temporary->name_taken;
    where = {temporary->path, temporary->made.st_dev, temporary->made.st_ino};
  }
  if (error != 0) {
    discard();
    return error;
  }
  if (placed != nullptr && !where.path.empty()) *placed = where;
  state_ = Closed{};
  return kNone;
}

// The content reaches the disk before it takes the old one's place (a new file only when
// the caller asks for it); then the name.
DosError FileReplacement::put_in_place(Temporary& temporary) {
  if (temporary.synced && ::fsync(temporary.fd.get()) != 0 && errno != EINVAL) {
    return dos_error_from_errno(errno);
  }
  return temporary.old ? replace_under_name(temporary) : place_new(temporary);
}

// A new file takes a name that must still be free: the unnamed file is linked under it,
// which never takes it from a file that appeared there meanwhile; a named temporary is
// renamed onto it the same way. Where a file has appeared, open() replaces it as another
// writer's; open_new_in leaves it to its caller.
DosError FileReplacement::place_new(Temporary& temporary) {
  const int dir_fd = temporary.dir_fd;
  const char* name = temporary.name.c_str();
  if (temporary.unnamed) {
    if (temporary.namer().give_name(temporary.fd.get(), dir_fd, temporary.name)) {
      temporary.unnamed = false;
      temporary.linked_under_name = true;
      // A failing close of a file given its name is a failed write: discard unlinks it.
      return temporary.fd.close() ? kNone : dos_error_from_errno(errno);
    }
  } else if (::renameat2(dir_fd, temporary.temporary.c_str(), dir_fd, name, RENAME_NOREPLACE) ==
             0) {
    temporary.temporary.clear();
    return kNone;
  } else if (errno == EINVAL || errno == ENOSYS) {
    // No renameat2 here: the check comes just before the rename.
    struct stat st;
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (::renameat(dir_fd, temporary.temporary.c_str(), dir_fd, name) != 0) {
        return dos_error_from_errno(errno, MissingPart::middle);
      }
      temporary.temporary.clear();
      return kNone;
    }
    errno = EEXIST;
  }
  if (errno == EEXIST && temporary.replaces_what_appears) return replace_under_name(temporary);
  temporary.name_taken = errno == EEXIST;
  return dos_error_from_errno(errno, MissingPart::middle);
}

// The temporary takes the name's place by an exchange, so that what stood there comes out
// under the temporary name and can be checked: the file opened first, or a regular file of
// the user's own that another writer put in place since (the last to commit wins); anything
// else is put back and the replacement refused. What is swapped out is locked here before
// the exchange and the new file stays locked until the exchange is done, so no clearing run
// can take either under the temporary name.
DosError FileReplacement::replace_under_name(Temporary& temporary) {
  const int dir_fd = temporary.dir_fd;
  if (temporary.unnamed) {
    if (!name_temporary(temporary.fd.get(), dir_fd, temporary.name, temporary.namer(),
                        temporary.temporary)) {
      return dos_error_from_errno(errno, MissingPart::middle);
    }
    temporary.unnamed = false;
  }
  // A failing close can mean lost data, so it is seen before the exchange; the lock stays
  // with a second descriptor until the temporary name is gone.
  const UniqueFd keeper(::fcntl(temporary.fd.get(), F_DUPFD_CLOEXEC, 0));
  if (keeper.get() < 0 || !temporary.fd.close()) return dos_error_from_errno(errno);
  const char* from = temporary.temporary.c_str();
  const char* name = temporary.name.c_str();
  bool placed = false;
  for (int attempt = 0; attempt < 100 && !placed; ++attempt) {
    struct stat standing;
    if (::fstatat(dir_fd, name, &standing, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return dos_error_from_errno(errno, MissingPart::middle);
      placed = ::renameat2(dir_fd, from, dir_fd, name, RENAME_NOREPLACE) == 0;
      if (placed || errno == EEXIST) continue;
      return dos_error_from_errno(errno, MissingPart::middle);
    }
    const bool opened_first = temporary.old && same_file(standing, *temporary.old);
    if (!S_ISREG(standing.st_mode) || (!opened_first && standing.st_uid != ::geteuid())) {
      return kPathFileAccess;
    }
    // A lock that another holds past the wait keeps clearing runs off it as well.
    struct stat locked = standing;
    const UniqueFd held(temporaries::open_entry(dir_fd, name, locked));
    if (held.get() >= 0) {
      temporaries::take_lock(held.get(), LOCK_EX, true);
      if (::fstat(held.get(), &locked) != 0) continue;
    }
    if (!same_file(locked, standing) || !entry_is(dir_fd, temporary.name, standing)) continue;
    if (::renameat2(dir_fd, from, dir_fd, name, RENAME_EXCHANGE) == 0) {
      if (!entry_is(dir_fd, temporary.temporary, standing)) {
        ::renameat2(dir_fd, from, dir_fd, name, RENAME_EXCHANGE);
        return kPathFileAccess;
      }
      ::unlinkat(dir_fd, from, 0);
      placed = true;
      continue;
    }
    if (errno != EINVAL && errno != ENOSYS) return dos_error_from_errno(errno, MissingPart::middle);
    if (::renameat(dir_fd, from, dir_fd, name) != 0) {
      return dos_error_from_errno(errno, MissingPart::middle);
    }
    placed = true;
  }
  if (!placed) return kPathFileAccess;
  temporary.temporary.clear();
  return kNone;
}

void FileReplacement::discard() noexcept {
  if (auto* temporary = std::get_if<Temporary>(&state_)) {
    // Only the file made here is removed, never one put under its name since.
    const auto remove_if_ours = [&](const std::string& name) {
      if (entry_is(temporary->dir_fd, name, temporary->made)) {
        ::unlinkat(temporary->dir_fd, name.c_str(), 0);
      }
    };
    if (!temporary->temporary.empty()) remove_if_ours(temporary->temporary);
    if (temporary->linked_under_name) remove_if_ours(temporary->name);
  }
  if (auto* in_place = std::get_if<InPlace>(&state_)) in_place->writer.restore();
  state_ = Closed{};
}

}  // namespace host
