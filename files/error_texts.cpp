/*
 * Looks a code up in one constant table with a column for each wording; the views returned point
 * at string literals, so they stay valid for the whole run.
 */
#include "files/error_texts.h"

namespace host {
namespace {

struct ErrorText {
  DosError code;
  const char* run_time;  // nullptr: none of its own, the wording's default
  const char* command;
};

using namespace dos_error;

constexpr ErrorText kTexts[] = {
    {kIllegalCall, nullptr, "Invalid parameters"},
    {kOutOfMemory, "Insufficient memory", "Insufficient memory"},
    {kFileNotFound, "File not found", "File not found"},
    {kDeviceIo, "Device I/O error", "Device I/O error"},
    {kDiskFull, "Disk full", "Insufficient disk space"},
    {kBadFileName, "Bad file name", "Invalid file name"},
    {kTooManyFiles, "Too many open files", "Too many open files"},
    {kDeviceUnavailable, "Device unavailable", "Invalid drive"},
    {kPermissionDenied, "Permission denied", "Permission denied"},
    {kPathFileAccess, "Path/File access error", nullptr},
    {kPathNotFound, "Path not found", "Path not found"},
};

}  // namespace

std::string_view error_text(DosError code, Wording wording) {
  const bool run_time = wording == Wording::run_time;
  for (const ErrorText& entry : kTexts) {
    const char* text = run_time ? entry.run_time : entry.command;
    if (entry.code == code && text != nullptr) return text;
  }
  // Reached by a code without a row and by a row whose text is null in this wording: 75 as a
  // command gives "Access denied", 5 at run time "Internal error". Even 0 gets one of these.
  return run_time ? "Internal error" : "Access denied";
}

}  // namespace host
