#include <sys/resource.h>
#include <sys/wait.h>

#include "files/file_replace.h"
#include "interpreter/data_copy.h"
#include "interpreter/file_copy.h"
#include "tests/unit/support/child_runs.h"
#include "tests/unit/support/other_users.h"
#include "tests/unit/support/scratch_dir.h"

namespace interpreter {
namespace {

using testing_support::ScratchDir;

using testing_support::status_of;

class FileCopyTest : public ScratchDir {
 protected:
  // Runs copy_file in a child under a file-size limit of `limit` bytes; its result code is
  // the child's exit status.
  static int copy_under_limit(const std::string& source, const std::string& target, rlim_t limit) {
    return testing_support::under_file_size_limit(limit,
                                                  [&] { return copy_file(source, target).code; });
  }
};

TEST_F(FileCopyTest, KeepsBytesPermissionBitsAndTimes) {
  const std::string bytes = std::string(3 << 20, 'a') + std::string("\0\r\n\x1a", 4);
  for (mode_t mode : {0755, 0640, 0400, 04711}) {
    write("src", bytes, mode);
    const timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "src", times, 0), 0);
    ::unlink("dst");
    EXPECT_EQ(copy_file("src", "dst").code, 0) << std::oct << mode;
    EXPECT_EQ(read("dst"), bytes);
    EXPECT_EQ(status_of("dst").st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(status_of("dst").st_mtim.tv_sec, 1234567890);
    ::chmod("src", 0644);
  }
}

TEST_F(FileCopyTest, NeverCopiesAFileOntoItself) {
  write("src", "precious");
  ASSERT_EQ(::link("src", "hard"), 0);
  ASSERT_EQ(::symlink("src", "soft"), 0);
  for (const char* target : {"src", "hard", "soft", "./src"}) {
    const CopyResult r = copy_file("src", target);
    EXPECT_EQ(r.code, 75) << target;
    EXPECT_TRUE(r.onto_itself) << target;
  }
  EXPECT_EQ(read("src"), "precious");
}

TEST_F(FileCopyTest, RefusesSpecialFilesWithoutWaitingOnThem) {
  write("src", "x");
  make_dir("dir");
  ASSERT_EQ(::mkfifo("fifo", 0666), 0);
  ASSERT_EQ(::symlink("nowhere", "dangling"), 0);
  // A FIFO with no writer would block a plain open or read for ever.
  EXPECT_EQ(copy_file("fifo", "out").code, 75);
  EXPECT_EQ(copy_file("dir", "out").code, 75);
  EXPECT_EQ(copy_file("missing", "out").code, 53);
  EXPECT_EQ(copy_file("src", "fifo").code, 75);
  EXPECT_EQ(copy_file("src", "dir").code, 75);
  EXPECT_EQ(copy_file("src", "dangling").code, 75);
  EXPECT_EQ(copy_file("src", "nodir/out").code, 76);
  EXPECT_EQ(copy_file("src", "src/out").code, 76);
  EXPECT_EQ(entries("."), (std::vector<std::string>{"dangling", "dir", "fifo", "src"}));
}

TEST_F(FileCopyTest, AReadOnlyTargetIsRefusedAndStays) {
  ASSERT_EQ(::chmod(root_.c_str(), 0777), 0);
  write("src", "new");
  write("ro", "keep", 0444);
  const std::optional<int> code =
      testing_support::as_unprivileged([] { return copy_file("src", "ro").code; });
  if (!code) GTEST_SKIP() << "root could not become an unprivileged user";
  EXPECT_EQ(*code, 75);
  EXPECT_EQ(read("ro"), "keep");
  EXPECT_EQ(entries("."), (std::vector<std::string>{"ro", "src"}));
}

TEST_F(FileCopyTest, AFileSizeLimitIs61AndCostsNoData) {
  write("src", std::string(256 << 10, 'n'));
  write("old", "the earlier file");
  EXPECT_EQ(copy_under_limit("src", "new", 64 << 10), 61);
  EXPECT_EQ(copy_under_limit("src", "old", 64 << 10), 61);
  EXPECT_EQ(read("old"), "the earlier file");
  // Neither the partial new file nor the temporary file of the replacement is left.
  EXPECT_EQ(entries("."), (std::vector<std::string>{"old", "src"}));
}

// COPY into a folder: a name its listing lacks is copied without the checks of an existing
// target; one that appeared since the listing is replaced, never left beside a temporary.
TEST_F(FileCopyTest, ANameTheListingLacksIsANewFileUnlessOneAppearedSince) {
  write("src", "the source", 0750);
  const timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, "src", times, 0), 0);
  write("LATE", "appeared after the listing", 0600);
  const host::TargetDirectory directory(".");
  const std::string here = ".";
  const std::string source = "src";
  // The source by its folder's descriptor, and by its path where none could be opened.
  const host::UniqueFd folder(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(folder.get(), 0);
  for (const auto& [name, folder_fd] : {std::pair{"NEW", folder.get()}, {"LATE", AT_FDCWD}}) {
    EXPECT_EQ(copy_new_file({folder_fd, here, source}, directory, name, here).code, 0) << name;
    EXPECT_EQ(read(name), "the source") << name;
    EXPECT_EQ(status_of(name).st_mode & 07777, 0750u) << name;
    EXPECT_EQ(status_of(name).st_mtim.tv_sec, 1234567890) << name;
  }
  EXPECT_EQ(entries("."), (std::vector<std::string>{"LATE", "NEW", "src"}));
}

TEST_F(FileCopyTest, DataFromPipesAndPseudoFilesTakesTheSlowPath) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_EQ(::write(pipe_fds[1], "piped", 5), 5);
  ::close(pipe_fds[1]);
  const int out = ::open("out", O_WRONLY | O_CREAT, 0600);
  // The size claimed sends it to the kernel paths first; a pipe refuses them.
  EXPECT_EQ(copy_data(pipe_fds[0], out, 5), 0);
  ::close(pipe_fds[0]);
  ::close(out);
  EXPECT_EQ(read("out"), "piped");

  // A pseudo file claims size 0 but has content.
  const int in = ::open("/proc/self/status", O_RDONLY);
  const int out2 = ::open("out2", O_WRONLY | O_CREAT, 0600);
  EXPECT_EQ(copy_data(in, out2, 0), 0);
  ::close(in);
  ::close(out2);
  EXPECT_NE(read("out2").find("Name:"), std::string::npos);
}

}  // namespace
}  // namespace interpreter
