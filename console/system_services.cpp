#include "console/system_services.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "host/error_codes.h"

extern char** environ;

namespace console {
namespace {

using host::dos_error_from_errno;
using host::MissingPart;
namespace code = host::dos_error;

constexpr std::size_t kNameLimit = 255;
constexpr std::size_t kPatternLimit = 256;
constexpr std::size_t kCommandLimit = 124;
constexpr int kZoneWidth = 14;
constexpr double kMaxDelaySeconds = 86400;
constexpr std::uint64_t kTimerHz = 1193180;  // the PC timer's input clock
constexpr std::uint64_t kTickDivisor = 65536;

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links to the file they lead to, which need not exist yet, so that a
// replaced file is replaced where it lies and the link keeps pointing at it.
bool follow_links(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<std::size_t>(length) >= link.size()) return false;
    const std::string next(link.data(), static_cast<std::size_t>(length));
    target = next[0] == '/' ? next : host::join_host_path(directory_of(target), next);
  }
  errno = ELOOP;
  return false;
}

// Creates a hidden file beside `target` (".NAME.XXXXXX"), mode 0666 less the umask, so
// wildcards never pick it up.
int create_temporary(const std::string& target, std::string& temporary) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  const std::string stem = "." + base_of(target).substr(0, 240) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem;
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
    temporary = host::join_host_path(directory_of(target), name);
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A device (or fifo) is written where it is. O_NONBLOCK only for the open, so that a fifo
// without a reader or a line without carrier fails instead of hanging.
int open_in_place(const std::string& target) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Gives the new file the owner and permission bits of the one it replaces, as far as the
// user may; the mode goes last because a change of owner clears set-id bits.
void keep_attributes(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Not ours to give away: the new file stays the user's own.
  }
  ::fchmod(fd, old.st_mode & 07777);
}

int map_errno(int err, MissingPart missing = MissingPart::kFinal) {
  return dos_error_from_errno(err, missing);
}

// Ignores SIGINT and SIGQUIT while a child owns the terminal; the old handlers come back.
class InterruptsIgnored {
 public:
  InterruptsIgnored() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int_);
    ::sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~InterruptsIgnored() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

 private:
  struct sigaction old_int_ = {};
  struct sigaction old_quit_ = {};
};

// The child starts with default handling of the signals that this program changes, and
// with nothing blocked.
int spawn(const std::string& path, const std::vector<std::string>& args, pid_t& pid) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGQUIT, SIGXFSZ, SIGPIPE}) sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return status;
}

// The run-time error for a child's end: its exit status, or 128 + the signal that killed it.
int child_error(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return std::min(128 + WTERMSIG(status), 255);
  return 0;
}

}  // namespace

CalendarDate local_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  ::localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void sleep_through_signals(std::chrono::nanoseconds duration) {
  timespec deadline;
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  const auto total = deadline.tv_nsec + duration.count();
  deadline.tv_sec += static_cast<time_t>(total / 1000000000);
  deadline.tv_nsec = static_cast<long>(total % 1000000000);
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

std::uint32_t delay_ticks(double seconds) {
  const double exact = seconds * (static_cast<double>(kTimerHz) / kTickDivisor);
  double whole = std::floor(exact);
  const double fraction = exact - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0)) whole += 1;
  return static_cast<std::uint32_t>(whole);
}

std::chrono::nanoseconds ticks_duration(std::uint32_t ticks) {
  const std::uint64_t scaled = std::uint64_t{ticks} * kTickDivisor;
  const std::uint64_t seconds = scaled / kTimerHz;
  const std::uint64_t rest = (scaled % kTimerHz) * 1000000000 / kTimerHz;
  return std::chrono::seconds(seconds) + std::chrono::nanoseconds(rest);
}

void ignore_file_size_signal() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

SystemServices::SystemServices(SystemServicesOptions options) : options_(std::move(options)) {
  ignore_file_size_signal();
}

SystemServices::~SystemServices() {
  close_all(true);
}

void SystemServices::open_output(const std::string& name, int file_number, ProgramCounter pc) {
  const std::string prepared = host::dos_upper(name.substr(0, kNameLimit));
  if (prepared.empty() || host::has_wildcards(prepared)) runtime_error(code::kBadFileName, pc);
  if (files_.count(file_number) != 0) runtime_error(code::kFileAlreadyOpen, pc);
  const host::ResolvedPath where = host::resolve_dos_path(prepared, options_.environment);
  if (where.error != 0) runtime_error(where.error, pc);
  OpenFile file;
  const int error = open_file(where.host_path, file);
  if (error != 0) runtime_error(error, pc);
  files_.emplace(file_number, std::move(file));
}

int SystemServices::open_file(const std::string& host_path, OpenFile& file) {
  std::string target;
  if (!follow_links(host_path, target)) return map_errno(errno, MissingPart::kMiddle);
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return map_errno(errno, MissingPart::kMiddle);
  if (exists && S_ISDIR(old.st_mode)) return code::kPathFileAccess;
  if (exists && !S_ISREG(old.st_mode)) {
    file.fd = open_in_place(target);
    file.device = true;
    return file.fd < 0 ? map_errno(errno) : 0;
  }
  // A read-only file is refused here, as DOS refused it, not at close.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return map_errno(errno);
  }
  file.fd = create_temporary(target, file.temporary);
  if (file.fd < 0 && exists && (errno == EACCES || errno == EPERM)) {
    // The directory takes no new file, but the file itself may be written: write it in
    // place, as DOS did.
    file.temporary.clear();
    file.fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    return file.fd < 0 ? map_errno(errno) : 0;
  }
  if (file.fd < 0) return map_errno(errno, MissingPart::kMiddle);
  if (exists) keep_attributes(file.fd, old);
  file.target = target;
  return 0;
}

SystemServices::OpenFile& SystemServices::open_entry(int file_number, ProgramCounter pc) {
  const auto found = files_.find(file_number);
  if (found == files_.end()) runtime_error(code::kFileNotOpen, pc);
  return found->second;
}

void SystemServices::write_bytes(OpenFile& file, const char* data, std::size_t size,
                                 ProgramCounter pc) {
  if (size == 0) return;
  ssize_t written;
  do {
    written = ::write(file.fd, data, size);
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    file.write_failed = true;
    runtime_error(map_errno(errno), pc);
  }
  file.column = static_cast<std::uint16_t>(file.column + written);
  if (static_cast<std::size_t>(written) < size) {
    file.write_failed = true;
    runtime_error(file.device ? code::kDeviceIo : code::kDiskFull, pc);
  }
}

void SystemServices::file_print(int file_number, const std::string& text, ProgramCounter pc) {
  OpenFile& file = open_entry(file_number, pc);
  write_bytes(file, text.data(), text.size(), pc);
}

void SystemServices::file_next_zone(int file_number, ProgramCounter pc) {
  OpenFile& file = open_entry(file_number, pc);
  const std::string blanks(static_cast<std::size_t>(kZoneWidth - file.column % kZoneWidth), ' ');
  write_bytes(file, blanks.data(), blanks.size(), pc);
}

void SystemServices::file_end_line(int file_number, ProgramCounter pc) {
  OpenFile& file = open_entry(file_number, pc);
  write_bytes(file, "\r\n", 2, pc);
  file.column = 0;
}

void SystemServices::close_file(int file_number, ProgramCounter pc) {
  const auto found = files_.find(file_number);
  if (found == files_.end()) return;
  OpenFile file = std::move(found->second);
  files_.erase(found);
  const int error = finish(file, true);
  if (error != 0) runtime_error(error, pc);
}

int SystemServices::finish(OpenFile& file, bool keep) {
  if (file.temporary.empty()) {
    return ::close(file.fd) != 0 ? map_errno(errno) : 0;
  }
  if (!keep || file.write_failed) {
    ::close(file.fd);
    ::unlink(file.temporary.c_str());
    return 0;
  }
  // The new text reaches the disk before it takes the old one's place.
  int error = 0;
  if (::fsync(file.fd) != 0 && errno != EINVAL) error = map_errno(errno);
  if (::close(file.fd) != 0 && error == 0) error = map_errno(errno);
  if (error == 0 && ::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
    error = map_errno(errno, MissingPart::kMiddle);
  }
  if (error != 0) ::unlink(file.temporary.c_str());
  return error;
}

void SystemServices::close_all(bool after_failure) noexcept {
  for (auto& [number, file] : files_) finish(file, !after_failure);
  files_.clear();
}

std::string SystemServices::date_text(ProgramCounter) {
  const CalendarDate date = options_.today();
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
  return text;
}

std::string SystemServices::current_directory(ProgramCounter pc) {
  char* path = ::getcwd(nullptr, 0);
  if (path == nullptr) runtime_error(map_errno(errno, MissingPart::kMiddle), pc);
  std::string result(path);
  std::free(path);
  return result;
}

void SystemServices::make_directory(const std::string& path, ProgramCounter pc) {
  const std::string prepared = host::dos_upper(path.substr(0, kNameLimit));
  // DOS answers an empty name with "path not found".
  if (prepared.empty() || host::has_wildcards(prepared)) runtime_error(code::kPathNotFound, pc);
  const host::ResolvedPath where = host::resolve_dos_path(prepared, options_.environment);
  if (where.error != 0) runtime_error(where.error, pc);
  if (::mkdir(where.host_path.c_str(), 0777) != 0) {
    runtime_error(map_errno(errno, MissingPart::kMiddle), pc);
  }
}

std::string SystemServices::interpreter_path() const {
  if (std::optional<std::string> comspec = options_.environment("COMSPEC")) {
    return comspec->substr(std::min(comspec->find_first_not_of(' '), comspec->size()));
  }
  std::string dir = options_.interpreter_dir;
  if (dir.empty()) {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    dir = length > 0 ? directory_of(std::string(self, static_cast<std::size_t>(length))) : ".";
  }
  return host::join_host_path(dir, "gzcommand");
}

void SystemServices::run_shell(const std::string& command, ProgramCounter pc) {
  const std::string text = command.substr(0, kCommandLimit);  // cut to 256, then to 124
  const std::string path = interpreter_path();
  std::vector<std::string> args{path};
  if (!text.empty()) args.insert(args.end(), {"/C", text});
  if (options_.terminal != nullptr) options_.terminal->hand_over();
  int spawn_error = 0;
  int status = 0;
  {
    const InterruptsIgnored ignored;
    pid_t pid = 0;
    spawn_error = spawn(path, args, pid);
    if (spawn_error == 0) status = wait_for(pid);
  }
  if (options_.terminal != nullptr) options_.terminal->take_back();
  if (spawn_error != 0) runtime_error(map_errno(spawn_error), pc);
  // A command that failed is never reported as a success.
  if (const int error = child_error(status); error != 0) runtime_error(error, pc);
}

void SystemServices::delete_files(const std::string& pattern, ProgramCounter pc) {
  std::string text = pattern.substr(0, kPatternLimit);
  if (text.empty()) runtime_error(code::kIllegalCall, pc);
  if (text.back() == ':' || text.back() == '\\' || text.back() == '/') text += "*.*";
  const host::DosPathSplit split = host::split_dos_path(text);
  std::string dir = ".";
  if (!split.directory.empty()) {
    const host::ResolvedPath where = host::resolve_dos_path(split.directory, options_.environment);
    if (where.error != 0) runtime_error(where.error, pc);
    if (!where.is_directory) runtime_error(code::kPathNotFound, pc);
    dir = where.host_path;
  }
  const host::MatchList found = host::list_matching(dir, split.name);
  if (found.error != 0) runtime_error(found.error, pc);
  if (found.names.empty()) runtime_error(code::kFileNotFound, pc);
  for (const std::string& name : found.names) {
    const std::string path = host::join_host_path(dir, name);
    // A file that the user may not write counts as read-only and is not deleted.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 || ::unlink(path.c_str()) != 0) {
      runtime_error(map_errno(errno), pc);
    }
  }
}

void SystemServices::delay_seconds(double seconds, ProgramCounter pc) {
  if (!(seconds >= 0 && seconds <= kMaxDelaySeconds)) runtime_error(code::kIllegalCall, pc);
  const std::uint32_t ticks = delay_ticks(seconds);
  if (ticks != 0) options_.sleep(ticks_duration(ticks));
}

}  // namespace console
