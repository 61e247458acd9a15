/*
 * Groups errno values that call for the same run-time code in one switch, without touching errno
 * itself or any other state.
 */
#include "files/error_codes.h"

#include <cerrno>

namespace host {

DosError dos_error_from_errno(int err, MissingPart missing) {
  using namespace dos_error;
  switch (err) {
    case ENOENT:
      return missing == MissingPart::last ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EISDIR:
      return kPathFileAccess;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return kPermissionDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENOMEM:
      return kOutOfMemory;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    case EIO:
      return kDeviceIo;
    case ENAMETOOLONG:
      return kBadFileName;  // a name or path longer than the host allows
    // An errno not listed above, 0 included, comes out as 75, so the result is never kNone: call
    // this only after a failure.
    default:
      return kPathFileAccess;
  }
}

}  // namespace host
