/*
 * Turns a typed word into the host path of a regular file, and reads such a file into host text.
 * The lookup takes the name into the code page before resolving it; the read converts the contents
 * the other way once all bytes are in. Each half checks the file type itself, as the path can
 * change hands between the two calls.
 */
#include "interpreter/batch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/error_codes.h"
#include "text/charset.h"

namespace interpreter {

std::optional<std::string> find_batch_file(std::string_view word, const host::EnvLookup& env) {
  // A 0 byte would end the path early at c_str(), so another file would be tested than the one
  // named.
  if (word.empty() || word.find('\0') != std::string_view::npos || host::has_wildcards(word)) {
    return std::nullopt;
  }
  std::string name(word);
  // "run" becomes "run.BAT" and "run.bat" stays as it is, while "a.txt" becomes "a.txt.BAT".
  if (name.size() < 4 || host::dos_upper(name.substr(name.size() - 4)) != ".BAT") name += ".BAT";
  const host::ResolvedPath where =
      host::resolve_dos_path(host::locale_charset().to_code_page(name), env);
  struct stat st;
  if (where.error != 0 || ::stat(where.host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return where.host_path;
}

namespace {

constexpr char kEndOfFile = '\x1a';

bool is_expected(const struct stat& st, const std::optional<host::BatchFileIdentity>& expected) {
  if (!expected) return true;
  return st.st_dev == expected->device && st.st_ino == expected->inode && st.st_uid == ::geteuid();
}

}  // namespace

host::DosError read_batch_file(const std::string& path, std::string& text,
                               const std::optional<host::BatchFileIdentity>& expected) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
  // below is reached.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return host::dos_error_from_errno(errno);
  struct stat st;
  host::DosError code = host::dos_error::kNone;
  // The descriptor read is the file checked, whatever happens to the name meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !is_expected(st, expected)) {
    code = host::dos_error::kPathFileAccess;
  }
  char buffer[8192];
  while (code == 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) code = host::dos_error_from_errno(errno);
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Reading appends, and the cut and the conversion cover the whole string, so `text` must come in
  // empty. Both also run after a failed read, on what arrived before it.
  if (const std::size_t end = text.find(kEndOfFile); end != std::string::npos) text.resize(end);
  // A batch file is code page 437; its names are used, and its lines shown, in the host's set.
  text = host::locale_charset().to_host(text);
  return code;
}

}  // namespace interpreter
