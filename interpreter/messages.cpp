#include "interpreter/messages.h"

#include "files/error_codes.h"
#include "text/charset.h"

namespace interpreter {

std::string_view error_text(host::DosError code) {
  using namespace host::dos_error;
  switch (code) {
    case kIllegalCall:
      return "Invalid parameters";
    case kOutOfMemory:
      return "Insufficient memory";
    case kFileNotFound:
      return "File not found";
    case kDeviceIo:
      return "Device I/O error";
    case kDiskFull:
      return "Insufficient disk space";
    case kBadFileName:
      return "Invalid file name";
    case kTooManyFiles:
      return "Too many open files";
    case kDeviceUnavailable:
      return "Invalid drive";
    case kPermissionDenied:
      return "Permission denied";
    case kPathNotFound:
      return "Path not found";
    default:
      return "Access denied";
  }
}

std::string error_line(host::DosError code, std::string_view name) {
  return std::string(error_text(code)) + " - " + host::locale_charset().shown(name);
}

}  // namespace interpreter
