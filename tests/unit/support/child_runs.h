// Runs in a child process what must not touch the test's own process (a file-size limit,
// signals), and the status of a path; shared by the tests of several rooms.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "files/file_replace.h"

namespace testing_support {

// `body` in a child process: its result as the exit status, 1000 + the signal where killed.
inline int in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// The same under a file-size limit of `limit` bytes, which shows as a full disk (SIGXFSZ
// ignored, as the programs have it).
inline int under_file_size_limit(rlim_t limit, const std::function<int()>& body) {
  return in_child([&] {
    host::ignore_file_size_signal();
    const rlimit cap = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &cap);
    return body();
  });
}

// The entry itself (no link followed); a missing one fails the test.
inline struct stat status_of(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

}  // namespace testing_support
