// DOS-style names on a POSIX host: drive letters mapped to host directories, both "\" and
// "/" as separators, parts matched without regard to ASCII letter case, and DOS wildcards.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Reads one environment variable; nullopt when it is unset. Injected so tests need not
// touch the process environment.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The lookup over the process environment (getenv).
EnvLookup process_environment();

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
  // 0, or the run-time error code: 68 for a drive without a directory, 76 for a middle
  // part that is missing or not a directory. host_path is still filled in as far as known.
  int error = 0;
  // The final part exists (lstat: a dangling symbolic link exists), and whether it is a
  // directory (stat: a link to a directory counts).
  bool exists = false;
  bool is_directory = false;
};

// Resolves a DOS path. "X:" reads GAZETIK_DRIVE_X (X upper-cased); drive C falls back to
// HOME. Empty parts ("a\\b", a trailing separator) are skipped; "." and ".." are kept as
// they are. Nothing is created.
ResolvedPath resolve_dos_path(std::string_view dos_path, const EnvLookup& env);

// The host directory of drive `letter` (either case), or nullopt for an invalid drive.
std::optional<std::string> drive_directory(char letter, const EnvLookup& env);

// The entry of host directory `dir` that matches `name` without regard to ASCII case: the
// exact spelling when present, else the first match in byte order; nullopt when none.
std::optional<std::string> find_entry(const std::string& dir, std::string_view name);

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

// DOS wildcard match of one name, ignoring ASCII case: "*" any run of bytes, "?" exactly
// one byte; a pattern ending in ".*" also matches the name without that ending, so "*.*"
// matches every name, with or without a dot. Hidden names are not excluded here.
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

// The names of host directory `dir` that a wildcard (or plain) pattern matches, in byte
// order: no hidden names (leading dot), only regular files (a symbolic link counts by what
// it points to: directories, devices, sockets, fifos and dangling links are left out).
struct MatchList {
  std::vector<std::string> names;
  // 0, or the mapped code of a directory that could not be read (76 missing, 75 refused).
  int error = 0;
};
MatchList list_matching(const std::string& dir, std::string_view pattern);

// Joins a host directory and a name: "." + "X" gives "X", "/" + "X" gives "/X".
std::string join_host_path(const std::string& dir, std::string_view name);

}  // namespace host
