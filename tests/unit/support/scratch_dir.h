// A fresh directory for each test, entered so that relative DOS names resolve in it, and
// an environment of the test's own for the drive variables.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "files/dos_names.h"

namespace testing_support {

// Base fixture: each test runs with its own new directory as the working directory, so tests may
// use bare relative names. The working directory belongs to the whole process.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/gazetik_test_XXXXXX";
    // mkdtemp fills in the X's in place, hence the writable array.
    ASSERT_NE(::mkdtemp(templ), nullptr);
    root_ = templ;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  void TearDown() override {
    // Step out before deleting, so the process is not left in a removed directory.
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(root_);
  }

  static void write(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    // The temporary stream closes at the semicolon, so the bytes are in the file before chmod,
    // which sets the exact mode whatever the umask.
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  static std::string read(const std::string& path) {
    // A file that cannot be opened reads as "".
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void make_dir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0777), 0); }
  static bool exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symlink exists.
    return ::lstat(path.c_str(), &st) == 0;
  }
  // The names in `dir`, hidden ones included, in byte order.
  static std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  host::EnvLookup env() const {
    // Captures a copy: later changes to vars_ do not reach a lookup already handed out.
    return [vars = vars_](const std::string& name) -> std::optional<std::string> {
      const auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  }

  std::string root_;
  std::filesystem::path old_cwd_;
  std::map<std::string, std::string> vars_;
};

}  // namespace testing_support
