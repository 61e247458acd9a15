// Host errors (errno) turned into the run-time error codes that a DOS program reported for
// the same failure, by meaning.
#pragma once

namespace host {

// The run-time error codes that the host layer raises.
namespace dos_error {
inline constexpr int kIllegalCall = 5;  // an argument out of range
inline constexpr int kOutOfMemory = 7;
inline constexpr int kFileNotOpen = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIo = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;  // also an invalid drive
inline constexpr int kPermissionDenied = 70;   // read-only medium, busy file
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace dos_error

// Which part of a path was missing when the host says ENOENT: the final part is a missing
// file (53), a part before it a missing path (76).
enum class MissingPart { kFinal, kMiddle };

// The code for errno value `err`. ENOENT maps by `missing`; ENOTDIR is always 76.
int dos_error_from_errno(int err, MissingPart missing = MissingPart::kFinal);

}  // namespace host
