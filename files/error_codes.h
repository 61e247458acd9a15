// Host errors (errno) turned into the run-time error codes that a DOS program reported for
// the same failure, by meaning.
#pragma once

namespace host {

// The run-time error codes. A type of their own: an int (an errno value, an exit status)
// does not turn into one without a cast, so the two cannot be mixed up; a code still reads
// as its number where one is printed or returned as a status.
namespace dos_error {
enum Code : int {
  kNone = 0,
  kIllegalCall = 5,  // an argument out of range
  kOutOfMemory = 7,
  kInternalError = 51,  // a failure of the layer itself
  kFileNotOpen = 52,
  kFileNotFound = 53,
  kFileAlreadyOpen = 55,
  kDeviceIo = 57,
  kDiskFull = 61,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,  // also an invalid drive
  kPermissionDenied = 70,   // read-only medium, busy file
  kPathFileAccess = 75,
  kPathNotFound = 76,
};
}  // namespace dos_error

using DosError = dos_error::Code;

// Which part of a path was missing when the host says ENOENT: the final part is a missing
// file (53), a part before it a missing path (76).
enum class MissingPart { last, middle };

// The code for errno value `err`. ENOENT maps by `missing`; ENOTDIR is always 76.
DosError dos_error_from_errno(int err, MissingPart missing = MissingPart::last);

}  // namespace host
