// Which files a COPY takes and where each one goes: the source pattern and the destination
// resolved by the drive and letter-case rules, before a byte is copied.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/dos_names.h"

namespace interpreter {

struct SourceSelection {
  std::string directory = ".";     // the host directory that holds the files
  std::string shown_directory;     // the directory part as typed, put before printed names
  std::vector<std::string> names;  // the names on disk, in byte order
  // A wildcard or a directory was given: the names are printed as they are copied and the
  // destination must be a directory.
  bool several = false;
  // 0, or the code: 53 nothing matched, 76 a missing directory, 68 an invalid drive,
  // 75 a directory that may not be read, 64 a name holding a byte that no name may hold.
  host::DosError error = host::dos_error::kNone;
};

// The regular, not hidden files that `source` names: a wildcard in its last part matches
// as list_matching does; a plain name is looked up ignoring case (an exact spelling wins);
// a directory, or a path ending in a separator or drive colon, stands for its "*.*".
SourceSelection select_sources(std::string_view source, const host::EnvLookup& env);

struct DestinationTarget {
  bool into_directory = false;
  std::string host_path;  // the directory, or the file to write
  // 0, or the code: 76 a missing path or several files for one non-directory, 68 an invalid
  // drive, 64 a wildcard or a byte that no name may hold, 75 a path that matches several
  // entries without regard to case.
  host::DosError error = host::dos_error::kNone;
};

// Where the copies go. An empty destination is the current directory.
DestinationTarget resolve_destination(std::string_view destination, bool several,
                                      const host::EnvLookup& env);

}  // namespace interpreter
