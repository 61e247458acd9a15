// One safe way to give a file new content. A disk file is written beside its target, without
// a name where the file system allows, and put in place only after complete writes: a new file
// linked under its name, an existing one exchanged with a hidden temporary name. So no failure
// leaves an earlier file shorter or different, and a kill leaves nothing (but in the moment of
// that exchange), or where no unnamed file can be had, at most a hidden temporary (see
// files/temporaries.h for their locks and their clearing). The existing file is opened through
// its name first, so a symbolic link is followed only where the kernel lets this user write
// through it; at commit the name must still hold that file, or a regular file of the user's
// own that another writer put there since (the last to commit wins, whole); anything else is
// refused. A file that cannot be renamed onto is written in place (files/in_place_writer.h).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "files/error_codes.h"
#include "files/in_place_writer.h"
#include "files/temporaries.h"
#include "files/unique_fd.h"

namespace host {

// A file-size limit must show as a full disk (a short write, EFBIG), not kill the program.
// Idempotent.
void ignore_file_size_signal();

// Whose owner and permission bits the new content gets.
enum class Attributes {
  from_old_file,  // the replaced file's, as far as the user may give them (the bulletin)
  from_caller,    // the caller sets them on fd() before commit (COPY: the source's)
};

// A file that does not exist yet is written apart from its name too, so a kill leaves
// nothing under its name; whether its data reaches the disk before the rename is the
// caller's choice. A kill leaves the page cache whole either way; only a power cut can
// tell them apart, and a new file has no earlier content to lose.
enum class NewFile {
  synced,    // the bulletin: a few lines, synced as a replacement is
  unsynced,  // COPY: many and large files, named unsynced as cp leaves them
};

struct ReplaceOptions {
  Attributes attributes = Attributes::from_old_file;
  NewFile new_file = NewFile::synced;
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
  // Only a file without a name will do: where none can be had, open fails with the reason
  // instead of naming a temporary (files made ahead of their turn leave nothing to clear).
  bool unnamed_only = false;
  // Which directories have had their stale temporaries cleared; nullptr: this run's memory.
  temporaries::ClearedDirectories* cleared = nullptr;

  // The bulletin and other text files: the replaced file's owner and bits; a directory that
  // takes no new file still lets a writable file be written in place, as DOS did, and a
  // file of several hard links (one shown in several folders) is written in place for all.
  static ReplaceOptions text_file();
  // A copy: the caller gives bits and times; new files unsynced as cp leaves them; special
  // files refused.
  static ReplaceOptions copy(mode_t creation_mode = 0666);
  // A file that is run afterwards: always a new regular file of this user, nobody else with
  // a hand in it.
  static ReplaceOptions file_to_run();
  // The same options with every temporary named at once, as where no unnamed file can be had.
  ReplaceOptions named_at_once() const;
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
  explicit TargetDirectory(const std::string& host_path, const ReplaceOptions& options = {});
  TargetDirectory(const TargetDirectory&) = delete;
  TargetDirectory& operator=(const TargetDirectory&) = delete;
  bool is_open() const { return fd_.get() >= 0; }

 private:
  friend class FileReplacement;
  std::string host_path_;
  UniqueFd fd_;
  mutable temporaries::Namer namer_;  // what the kernel told about the files named here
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

  int fd() const;
  bool is_device() const { return std::holds_alternative<Device>(state_); }
  // The file that commit replaces, or nullptr when there is none (a new file, a device).
  const struct stat* replaced() const;

  // One write(2) of the bytes after those written so far (EINTR retried): 0 or the code, a
  // short write a full disk (a device fault on a device). Written in place, the bytes are
  // gathered for commit and all taken.
  DosError write(const char* data, std::size_t size);

  // After complete writes: the data reaches the disk, then takes the old file's place.
  // Returns 0 or the code; after a failure everything is discarded as by discard(). On
  // success `placed`, where given, tells which file the name now holds (not for a device).
  DosError commit(PlacedFile* placed = nullptr);
  // The earlier file stays as it was: the temporary or the partial new file is removed, old
  // bytes written over in place are put back. Never fails visibly.
  void discard() noexcept;

 private:
  // One state for each way of writing, so that none is ever half reset.
  struct Closed {};
  struct Device {
    UniqueFd fd;
  };
  // A new file, or a replacement by rename: the content goes into a file of its own, locked
  // from its making until its last name but the final one is gone.
  struct Temporary {
    UniqueFd fd;
    UniqueFd own_directory;  // the directory's descriptor where it was opened here
    int dir_fd = -1;         // the directory that holds the final name (O_PATH)
    temporaries::Namer own_namer;
    temporaries::Namer* shared_namer = nullptr;  // a TargetDirectory's
    std::string path;                            // the host path it goes under
    std::string name;                            // the final name in the directory
    std::string temporary;                       // its hidden name, where it has one
    bool unnamed = false;                        // no name yet: named at commit
    bool linked_under_name = false;              // a new file given its final name in commit
    // open(): a regular file of the user's own that appears under the name meanwhile (another
    // writer's) is replaced; open_new_in leaves it to the caller.
    bool replaces_what_appears = false;
    bool synced = true;
    bool name_taken = false;         // a new file's name was taken meanwhile (open_new_in)
    std::optional<struct stat> old;  // the file being replaced
    UniqueFd old_file;      // held open, so that its inode number passes to no other file meanwhile
    struct stat made = {};  // the file made here, removed on failure

    temporaries::Namer& namer() { return shared_namer != nullptr ? *shared_namer : own_namer; }
    // For the file whose host path, every link followed, is `where`, to be put under the
    // caller's `host_path`: its directory opened here; 0 or the code.
    DosError open_beside(const std::string& where, const std::string& host_path);
  };
  struct InPlace {
    InPlaceWriter writer;
    std::string path;
  };

  DosError open_once(const std::string& path, const ReplaceOptions& options,
                     bool& replaced_meanwhile);
  DosError open_existing(UniqueFd opened, const std::string& path, const ReplaceOptions& options,
                         bool& replaced_meanwhile);
  DosError start_temporary(Temporary& temporary, const ReplaceOptions& options, bool clear);
  static DosError put_in_place(Temporary& temporary);
  static DosError place_new(Temporary& temporary);
  static DosError replace_under_name(Temporary& temporary);

  std::variant<Closed, Device, Temporary, InPlace> state_;
  bool name_taken_ = false;  // commit found a file under the name that open_new_in took as free
};

}  // namespace host
