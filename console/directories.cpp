#include "console/directories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "files/error_codes.h"
#include "text/charset.h"

namespace console {
namespace {

using host::MissingPart;
namespace code = host::dos_error;

constexpr std::size_t kNameLimit = 255;
constexpr std::size_t kPatternLimit = 256;

}  // namespace

std::string current_directory(ProgramCounter pc) {
  char* path = ::getcwd(nullptr, 0);
  if (path == nullptr) runtime_error(host::dos_error_from_errno(errno, MissingPart::middle), pc);
  // The program holds it in code page 437; a character the code page lacks shows as "?".
  std::string result = host::locale_charset().shown_in_cp437(path);
  std::free(path);
  return result;
}

void make_directory(const std::string& path, const host::EnvLookup& environment,
                    ProgramCounter pc) {
  const std::string prepared = host::dos_upper(path.substr(0, kNameLimit));
  // DOS answers an empty name with "path not found".
  if (prepared.empty() || host::has_wildcards(prepared)) runtime_error(code::kPathNotFound, pc);
  const host::ResolvedPath where = host::resolve_dos_path(prepared, environment);
  if (where.error != 0) runtime_error(where.error, pc);
  if (where.ambiguous) runtime_error(code::kPathFileAccess, pc);
  if (::mkdir(where.host_path.c_str(), 0777) != 0) {
    runtime_error(host::dos_error_from_errno(errno, MissingPart::middle), pc);
  }
}

void delete_files(const std::string& pattern, const host::EnvLookup& environment,
                  ProgramCounter pc) {
  // Cut as code page bytes; split and resolved in the code page, each part then named in the
  // host's set.
  std::string text = pattern.substr(0, kPatternLimit);
  if (text.empty()) runtime_error(code::kIllegalCall, pc);
  if (host::holds_unstorable_byte(text)) runtime_error(code::kBadFileName, pc);
  if (text.back() == ':' || text.back() == '\\' || text.back() == '/') text += "*.*";
  const host::DosPathSplit split = host::split_dos_path(text);
  std::string dir = ".";
  if (!split.directory.empty()) {
    const host::ResolvedPath where = host::resolve_dos_path(split.directory, environment);
    if (where.error != 0) runtime_error(where.error, pc);
    if (!where.is_directory) runtime_error(code::kPathNotFound, pc);
    if (where.ambiguous) runtime_error(code::kPathFileAccess, pc);
    dir = where.host_path;
  }
  // A name without wildcards deletes the one file it names, never its other spellings.
  const host::MatchList found = host::list_matching(dir, split.name);
  if (found.error != 0) runtime_error(found.error, pc);
  if (found.ambiguous) runtime_error(code::kPathFileAccess, pc);
  if (found.names.empty()) runtime_error(code::kFileNotFound, pc);
  for (const std::string& name : found.names) {
    const std::string path = host::join_host_path(dir, name);
    // A file that the user may not write counts as read-only and is not deleted.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 || ::unlink(path.c_str()) != 0) {
      runtime_error(host::dos_error_from_errno(errno), pc);
    }
  }
}

}  // namespace console
