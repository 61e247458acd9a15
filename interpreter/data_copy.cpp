#include "interpreter/data_copy.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "files/file_writes.h"
#include "interpreter/interrupts.h"

namespace interpreter {
namespace {

// One call moves at most this much, so that an interrupt is seen soon on a slow disk.
constexpr off_t kChunk = off_t{64} << 20;
constexpr std::size_t kBufferSize = std::size_t{256} << 10;

enum class Path { done, fall_back, failed };

bool stopped(const std::atomic<bool>* cancelled) {
  return interrupt_pending() || (cancelled != nullptr && cancelled->load());
}

// errno values that say "not this way", not "this copy failed".
bool refused(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF;
}

// Runs one kernel copy call in a loop. Until the first byte has moved a refusal, or a
// zero result for a file that claims a size, means "use the next path".
template <typename Call>
Path kernel_copy(off_t size, const std::atomic<bool>* cancelled, int& err, off_t& copied,
                 Call call) {
  while (copied < size) {
    if (stopped(cancelled)) return err = EINTR, Path::failed;
    const ssize_t n = call(static_cast<std::size_t>(std::min(size - copied, kChunk)));
    if (n > 0) {
      copied += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (copied == 0 && (n == 0 || refused(errno))) {
      return Path::fall_back;
    } else if (n == 0) {
      return Path::done;  // the file shrank since it was measured
    } else {
      return err = errno, Path::failed;
    }
  }
  return Path::done;
}

host::DosError read_write(int in, int out, const std::atomic<bool>* cancelled) {
  std::vector<char> buffer(kBufferSize);
  for (;;) {
    if (stopped(cancelled)) return host::dos_error_from_errno(EINTR);
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return host::dos_error::kNone;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return host::dos_error_from_errno(errno);
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
    if (const host::DosError error =
            host::write_all(out, bytes, {.interrupted = interrupt_pending})) {
      return error;
    }
  }
}

}  // namespace

host::DosError copy_data(int in, int out, off_t size, const std::atomic<bool>* cancelled) {
  if (size <= 0) return read_write(in, out, cancelled);  // empty, or a pseudo file that claims so
  int err = 0;
  off_t copied = 0;
  Path path = kernel_copy(size, cancelled, err, copied, [&](std::size_t length) {
    return ::copy_file_range(in, nullptr, out, nullptr, length, 0);
  });
  if (path == Path::fall_back) {
    path = kernel_copy(size, cancelled, err, copied,
                       [&](std::size_t length) { return ::sendfile(out, in, nullptr, length); });
  }
  if (path == Path::fall_back) return read_write(in, out, cancelled);
  return path == Path::failed ? host::dos_error_from_errno(err) : host::dos_error::kNone;
}

}  // namespace interpreter
