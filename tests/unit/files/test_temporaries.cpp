#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "files/file_replace.h"
#include "files/in_place_writer.h"
#include "files/temporaries.h"
#include "files/unique_fd.h"
#include "tests/unit/support/child_runs.h"
#include "tests/unit/support/scratch_dir.h"

namespace host {
namespace {

using Names = std::vector<std::string>;
using testing_support::status_of;

int open_directory(const std::string& path) {
  return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The descriptors this process has open.
int open_descriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count - 1;  // the listing's own
}

class TemporariesTest : public testing_support::ScratchDir {};

// Clearing takes what a killed run left and nothing else: not a temporary whose lock a live
// writer holds, not a name of another pattern; and it keeps no descriptor for any of the
// temporaries it looked at, only the one its memory holds for the directory.
TEST_F(TemporariesTest, ClearingTakesOnlyUnlockedTemporariesAndKeepsNoDescriptorOfThem) {
  std::vector<UniqueFd> live;
  for (int i = 0; i < 20; ++i) {
    const std::string stale = ".STALE" + std::to_string(i) + ".gazetik~Ab3xYz";
    const std::string held = ".LIVE" + std::to_string(i) + ".gazetik~Ab3xYz";
    write(stale, "left by a killed run");
    write(held, "being written");
    live.emplace_back(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(live.back().get(), LOCK_EX), 0);
  }
  write(".NOTES.TXT.Ab3xYz", "another pattern");
  const UniqueFd dir(open_directory(root_));
  temporaries::ClearedDirectories memory;
  const int before = open_descriptors();
  temporaries::clear_stale_temporaries(dir.get(), memory);
  EXPECT_EQ(open_descriptors(), before + 1);  // the directory, remembered as cleared
  Names left = entries(".");
  ASSERT_EQ(left.size(), 21u);
  EXPECT_EQ(left[0], ".LIVE0.gazetik~Ab3xYz");
  EXPECT_EQ(left[20], ".NOTES.TXT.Ab3xYz");
}

// A clearing run that has locked a stale temporary removes it only while the name still
// holds the file it locked: a live writer's file renamed onto the name meanwhile stays.
TEST_F(TemporariesTest, ClearingRemovesOnlyTheFileItLocked) {
  const std::string name = ".TOWNCRY.BBS.gazetik~Ab3xYz";
  write(name, "stale");
  write("live", "a live writer's");
  const UniqueFd dir(open_directory(root_));
  struct stat st;
  const UniqueFd locked(temporaries::lock_entry(dir.get(), name.c_str(), st, false));
  ASSERT_GE(locked.get(), 0);
  ASSERT_EQ(::rename("live", name.c_str()), 0);
  EXPECT_FALSE(temporaries::remove_if_still(dir.get(), name.c_str(), locked.get()));
  EXPECT_EQ(read(name), "a live writer's");
}

// Writing in place reopens the file by its name; another file renamed onto the name since
// it was opened first is refused and never written.
TEST_F(TemporariesTest, WritingInPlaceRefusesAFileRenamedOntoTheNameMeanwhile) {
  write("TOWNCRY.BBS", "opened first");
  const struct stat first = status_of("TOWNCRY.BBS");
  write("other", "renamed onto the name");
  ASSERT_EQ(::rename("other", "TOWNCRY.BBS"), 0);
  const UniqueFd dir(open_directory(root_));
  InPlaceWriter writer;
  EXPECT_EQ(writer.open(dir.get(), "TOWNCRY.BBS", first), 75);
  writer.gather("new", 3);
  EXPECT_LT(writer.fd(), 0);
  EXPECT_EQ(read("TOWNCRY.BBS"), "renamed onto the name");
}

// Named temporaries (no unnamed files) written over and over while another run clears the
// folder over and over: each temporary is locked from its making, so no write is lost.
TEST_F(TemporariesTest, ANamedTemporaryIsNeverTakenByAClearingRun) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  const pid_t clearing = ::fork();
  if (clearing == 0) {
    const UniqueFd dir(open_directory(root_));
    while (std::chrono::steady_clock::now() < until) {
      temporaries::ClearedDirectories fresh;  // every pass a run of its own
      temporaries::clear_stale_temporaries(dir.get(), fresh);
    }
    ::_exit(0);
  }
  int failures = 0;
  int runs = 0;
  for (; std::chrono::steady_clock::now() < until; ++runs) {
    temporaries::ClearedDirectories fresh;
    ReplaceOptions options = ReplaceOptions::text_file().named_at_once();
    options.cleared = &fresh;
    FileReplacement out;
    const std::string text = std::to_string(runs);
    if (out.open("TOWNCRY.BBS", options) != 0 || out.write(text.data(), text.size()) != 0 ||
        out.commit() != 0) {
      ++failures;
    }
  }
  ::waitpid(clearing, nullptr, 0);
  EXPECT_GT(runs, 100);
  EXPECT_EQ(failures, 0) << "of " << runs;
  EXPECT_EQ(entries("."), Names{"TOWNCRY.BBS"});
}

}  // namespace
}  // namespace host
