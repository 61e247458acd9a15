// Running part of a test as another user (root bypasses permission bits), and the kernel's
// fs.protected_symlinks set for a test and put back.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace testing_support {

inline constexpr uid_t kNobody = 65534;
// A second unprivileged identity; a uid needs no entry in the user database to be used.
inline constexpr uid_t kOtherUser = 65533;

inline bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

// Runs `body` in a child process, as `uid` when this process is root (group the same
// number) and as this user otherwise, and returns its exit status. nullopt, for the caller
// to skip on, only when root could not drop its privileges; under CI that is a failure
// too. A child that dies by a signal or does not end normally is a failure, never a skip.
inline std::optional<int> as_user(uid_t uid, const std::function<int()>& body) {
  int report[2];
  if (::pipe(report) != 0) {
    ADD_FAILURE() << "no pipe";
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    const bool dropped =
        ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 &&
                             ::setresuid(uid, uid, uid) == 0);
    const char answer = dropped ? 'y' : 'n';
    if (::write(report[1], &answer, 1) != 1 || !dropped) ::_exit(0);
    ::close(report[1]);
    ::_exit(body());
  }
  ::close(report[1]);
  char answer = 0;
  const bool told = ::read(report[0], &answer, 1) == 1;
  ::close(report[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (told && answer == 'n') {
    if (under_ci()) ADD_FAILURE() << "root could not become uid " << uid;
    return std::nullopt;
  }
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << "the child died by signal " << WTERMSIG(status);
    return 1000 + WTERMSIG(status);
  }
  if (!told || !WIFEXITED(status)) {
    ADD_FAILURE() << "the child ended without running the test body";
    return -1;
  }
  return WEXITSTATUS(status);
}

inline std::optional<int> as_unprivileged(const std::function<int()>& body) {
  return as_user(kNobody, body);
}

// Sets fs.protected_symlinks to 1 for the life of the object and puts the old value back.
// Every test that changes it takes the same lock, so tests running side by side (of this
// and other checkouts) never put it back under each other. active() is false where it can
// be neither read nor set (not root).
class ProtectedSymlinks {
 public:
  ProtectedSymlinks() {
    lock_ = ::open("/tmp/gazetik-protected-symlinks.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) return;
    std::ifstream(kPath) >> old_;
    active_ = !old_.empty() && (old_ == "1" || set("1"));
  }
  ~ProtectedSymlinks() {
    if (active_ && old_ != "1") set(old_);
    if (lock_ >= 0) ::close(lock_);
  }
  ProtectedSymlinks(const ProtectedSymlinks&) = delete;
  ProtectedSymlinks& operator=(const ProtectedSymlinks&) = delete;
  bool active() const { return active_; }

 private:
  static constexpr const char* kPath = "/proc/sys/fs/protected_symlinks";
  static bool set(const std::string& value) {
    std::ofstream out(kPath);
    out << value << "\n";
    out.flush();
    return static_cast<bool>(out);
  }
  int lock_ = -1;
  std::string old_;
  bool active_ = false;
};

}  // namespace testing_support
