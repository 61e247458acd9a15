// DOS-style names on a POSIX host: drive letters mapped to host directories, both "\" and
// "/" as separators, parts matched without regard to ASCII letter case, and DOS wildcards.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/error_codes.h"
#include "settings/settings.h"
#include "text/charset.h"

namespace host {

// What a DOS path names on the host.
struct ResolvedPath {
  // The host path: parts that exist in their spelling on disk, the rest as given. Relative
  // to the current directory unless the DOS path named a drive or began with a separator.
  // A path of no parts gives its base: "." , "/" or the drive's directory.
  std::string host_path;
  // The host directory that holds the final part ("." for a bare relative name), and the
  // final part as matched ("" when the path has no parts).
  std::string parent;
  std::string name;
  // 0, or the run-time error code: 64 for a path holding a byte that no name may hold
  // (see holds_unstorable_byte) or a part too long for a host name (more than 255 bytes in
  // the host's set), 68 for a drive without a directory, 76 for a middle part
  // that is missing or not a directory, or the mapped code of a directory on the way that
  // could not be read (7 no memory, 67 too many open files, 57 I/O error, ...). host_path
  // is still filled in as far as known.
  DosError error = dos_error::kNone;
  // Some part matched more than one entry without regard to case. Reading takes the entry
  // that host_path names; writing, making or deleting through the path must refuse (75).
  bool ambiguous = false;
  // The final part exists (lstat: a dangling symbolic link exists), and whether it is a
  // directory (stat: a link to a directory counts).
  bool exists = false;
  bool is_directory = false;
};

// Resolves a DOS path, a code page 437 text: split at its separators first, then each part
// converted into `charset`, the host's set, so that no byte of a host character can act as
// a separator. "X:" reads GAZETIK_DRIVE_X (X upper-cased); drive C falls back to HOME.
// Empty parts ("a\\b", a trailing separator) are skipped; "." and ".." are kept as they
// are. A path holding an unstorable byte, or a part too long for the host, is refused
// before any host call. Nothing is created.
ResolvedPath resolve_dos_path(std::string_view dos_path, const EnvLookup& env,
                              const Charset& charset = locale_charset());

// The host directory of drive `letter` (either case), or nullopt for an invalid drive.
std::optional<std::string> drive_directory(char letter, const EnvLookup& env);

// A byte that no file name can hold (0) or that would end a batch-file line (10, 13, 26).
bool holds_unstorable_byte(std::string_view path);

// A DOS path split where delete_files and COPY split it: `directory` is everything up to
// and including the last ":", "\" or "/" (empty when there is none), `name` the rest.
struct DosPathSplit {
  std::string directory;
  std::string name;
};
DosPathSplit split_dos_path(std::string_view dos_path);

// a-z to A-Z; every other byte unchanged.
std::string dos_upper(std::string_view text);

bool has_wildcards(std::string_view name);

// DOS wildcard match of one name, ignoring ASCII case: "*" any run of characters, "?"
// exactly one; a pattern ending in ".*" also matches the name without that ending, so "*.*"
// matches every name, with or without a dot. Pattern and name are host texts in `charset`
// and are matched as characters of code page 437 (on a UTF-8 host "CAF?" matches "Café"); a
// host character the code page lacks is one character, equal only to itself. Hidden names
// are not excluded here.
bool dos_wildcard_match(std::string_view pattern, std::string_view name,
                        const Charset& charset = locale_charset());

// The names of host directory `dir` that a wildcard pattern (code page 437, one part, no
// separator) matches, in byte order: no
// hidden names (leading dot), only regular files (a symbolic link counts by what it points
// to: directories, devices, sockets, fifos and dangling links are left out). A pattern
// without wildcards names at most one file, the entry that look_up_entry reads.
struct MatchList {
  std::vector<std::string> names;
  // A pattern without wildcards matched several entries: writing or deleting must refuse.
  bool ambiguous = false;
  // 0, or the mapped code of a directory that could not be read (76 missing, 75 refused,
  // 67 too many open files, ...).
  DosError error = dos_error::kNone;
};
MatchList list_matching(const std::string& dir, std::string_view cp437_pattern,
                        const Charset& charset = locale_charset());

// The directory part of a host path: "a/b" gives "a", "/b" gives "/", "b" gives ".".
std::string host_directory_of(const std::string& path);

// Joins a host directory and a name: "." + "X" gives "X", "/" + "X" gives "/X".
std::string join_host_path(const std::string& dir, std::string_view name);

}  // namespace host
