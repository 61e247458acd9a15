// One safe way to give a file new content. A disk file is written beside its target, without
// a name where the file system allows, and put in place only after complete writes: a new file
// linked under its name, an existing one renamed onto from a hidden temporary name. So no
// failure leaves an earlier file shorter or different, and a kill leaves nothing (but in the
// moment of that rename), or where no unnamed file can be had, at most a hidden temporary. A
// named temporary is locked while it is written; the first replacement in a directory in each
// run removes the temporaries there that a killed run left (the user's own, nobody holding
// them). The existing file is opened through its name first, so a symbolic link is followed
// only where the kernel lets this user write through it, and the rename replaces exactly the
// file that was opened (same device and inode).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "files/error_codes.h"

namespace host {

// A file-size limit must show as a full disk (a short write, EFBIG), not kill the program.
// Idempotent.
void ignore_file_size_signal();

// Whose owner and permission bits the new content gets.
enum class Attributes {
  kFromOldFile,  // the replaced file's, as far as the user may give them (the bulletin)
  kFromCaller,   // the caller sets them on fd() before commit (COPY: the source's)
};

// A file that does not exist yet is written apart from its name too, so a kill leaves
// nothing under its name; whether its data reaches the disk before the rename is the
// caller's choice. A kill leaves the page cache whole either way; only a power cut can
// tell them apart, and a new file has no earlier content to lose.
enum class NewFile {
  kSynced,    // the bulletin: a few lines, synced as a replacement is
  kUnsynced,  // COPY: many and large files, named unsynced as cp leaves them
};

struct ReplaceOptions {
  Attributes attributes = Attributes::kFromOldFile;
  NewFile new_file = NewFile::kSynced;
  mode_t creation_mode = 0666;  // for a file made here, less the umask
  // A device or FIFO is opened without blocking and written where it is; else refused (75).
  bool devices_in_place = true;
  // When the directory takes no new file, a file that the user may read and write is
  // written in place. The new content is gathered and goes out at commit in one write, then
  // the old tail is cut; the old bytes are kept first, and any failure puts them back with
  // the old times. Only a kill in that one write, or between it and the cut, can leave the
  // file changed: the new text over the start of the old one, the old tail after it.
  bool in_place_when_directory_refuses = false;
  // A file with more than one hard link is written in place as above, so that every name
  // shows the new content; a rename would give it to this name alone.
  bool in_place_when_linked = false;
  // For a file that is run afterwards: the name must be free or hold a regular file of
  // this user, which a new file replaces. A link, device, FIFO or another user's file is
  // refused (75) without being opened for writing.
  bool only_own_regular_file = false;
  // The content is written to a file without a name where the file system gives one; false
  // names every temporary at once, as where none can be had.
  bool unnamed_while_written = true;
};

// Which file a name was given, so that a later step can check that the name still holds
// exactly that file.
struct PlacedFile {
  std::string path;  // the host path it was put under
  dev_t device = 0;
  ino_t inode = 0;
};

// The entry `file.path` itself (no link followed) is still that file, a regular file of
// this user.
bool still_in_place(const PlacedFile& file);

// A directory that many new files go into (COPY's target): opened once, its stale
// temporaries cleared once, so that a new file there costs no call on the directory.
class TargetDirectory {
 public:
  explicit TargetDirectory(const std::string& host_path);
  ~TargetDirectory();
  TargetDirectory(const TargetDirectory&) = delete;
  TargetDirectory& operator=(const TargetDirectory&) = delete;
  bool is_open() const { return fd_ >= 0; }

 private:
  friend class FileReplacement;
  int fd_ = -1;
};

class FileReplacement {
 public:
  FileReplacement() = default;
  // Not committed: discarded.
  ~FileReplacement();
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Opens the way to new content for host path `path`; returns 0 or the run-time error code
  // (nothing is left behind then). The existing file is opened for writing through the name
  // without creating or truncating it, and that open's refusal is the answer: a read-only
  // file, or another user's link in a sticky directory under fs.protected_symlinks, is 75.
  // A dangling link is never written through (75). A directory is 75.
  DosError open(const std::string& path, const ReplaceOptions& options);

  // A new file `name` in `directory`, where the caller's listing of it, read in this run,
  // holds no entry of that name in any letter case: the checks of an existing file are
  // skipped. A file that has appeared under the name since is left alone: commit fails,
  // and name_taken() says so (the caller then replaces it through open).
  DosError open_new_in(const TargetDirectory& directory, const std::string& name,
                       const ReplaceOptions& options);
  bool name_taken() const { return name_taken_; }

  int fd() const { return fd_; }
  bool is_device() const { return way_ == Way::kDevice; }
  // The file that commit replaces, or nullptr when there is none (a new file, a device).
  const struct stat* replaced() const { return has_old_ ? &old_ : nullptr; }

  // One write(2) of the bytes after those written so far (EINTR retried); its result, errno
  // set on failure. Written in place, the bytes are gathered for commit and all taken.
  ssize_t write(const char* data, std::size_t size);

  // After complete writes: the data reaches the disk, then takes the old file's place.
  // Returns 0 or the code; after a failure everything is discarded as by discard(). On
  // success `placed`, where given, tells which file the name now holds (not for a device).
  DosError commit(PlacedFile* placed = nullptr);
  // The earlier file stays as it was: the temporary or the partial new file is removed, old
  // bytes written over in place are put back. Never fails visibly.
  void discard() noexcept;

 private:
  enum class Way { kClosed, kTemporary, kInPlace, kDevice };

  DosError open_existing(int fd, const std::string& path);
  DosError open_new(const std::string& path);
  DosError open_in_place();
  int create_temporary(bool clear_stale = true);
  std::string temporary_name() const;
  DosError name_unnamed();
  bool note_made(int fd);
  bool keep_old_bytes();
  DosError write_in_place();
  DosError sync_data();
  DosError put_temporary_in_place();
  DosError exchange_with_old();
  void remove_if_ours(const std::string& name) noexcept;
  void restore_in_place() noexcept;
  void close_all() noexcept;

  ReplaceOptions options_;
  Way way_ = Way::kClosed;
  int fd_ = -1;
  int dir_fd_ = -1;          // the directory that holds the final name (O_PATH)
  bool owns_dir_ = true;     // false: a TargetDirectory's, not closed here
  bool name_taken_ = false;  // commit found a file under the name that open_new_in took as free
  std::string path_;         // the host path as opened
  std::string name_;         // the final name in it
  std::string temporary_;    // the hidden name being written in it, for kTemporary
  bool unnamed_ = false;     // kTemporary without a name yet, named at commit
  bool linked_under_name_ = false;  // a new unnamed file given its final name in commit
  struct stat old_ = {};            // the file being replaced
  bool has_old_ = false;
  struct stat made_ = {};  // the temporary made here, removed on failure
  bool has_made_ = false;
  off_t written_ = 0;
  std::string gathered_;     // in place: the new content, written at commit
  std::string overwritten_;  // in place: the old bytes, put back on failure
  bool touched_ = false;     // in place: the file was written
};

}  // namespace host
