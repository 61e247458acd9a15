#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file_replace.h"
#include "tests/unit/support/child_runs.h"
#include "tests/unit/support/other_users.h"
#include "tests/unit/support/scratch_dir.h"

// While set, every fsync of this process fails as a failing disk's does.
bool fail_fsync = false;

extern "C" int fsync(int fd) {
  if (!fail_fsync) return static_cast<int>(::syscall(SYS_fsync, fd));
  errno = EIO;
  return -1;
}

// While set, linking a file straight from its descriptor fails as it does on a kernel before
// 6.10 for a user without CAP_DAC_READ_SEARCH.
bool refuse_direct_links = false;
int direct_links_tried = 0;

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  direct_links_tried += (flags & AT_EMPTY_PATH) != 0;
  if (refuse_direct_links && (flags & AT_EMPTY_PATH) != 0) {
    errno = ENOENT;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_linkat, from_dir, from, to_dir, to, flags));
}

namespace host {
namespace {

using testing_support::as_unprivileged;
using testing_support::as_user;
using Names = std::vector<std::string>;

using testing_support::status_of;

ReplaceOptions bulletin_options() {
  return ReplaceOptions::text_file();
}

ReplaceOptions copy_options() {
  return ReplaceOptions::copy();
}

// The same, with every temporary named at once, as where no unnamed file can be had.
ReplaceOptions named(const ReplaceOptions& options) {
  return options.named_at_once();
}

// Opens, writes `text` in one call and commits; 0 or the first failure's code.
int replace(const std::string& path, const std::string& text,
            const ReplaceOptions& options = bulletin_options()) {
  FileReplacement out;
  if (const int code = out.open(path, options)) return code;
  if (const int code = out.write(text.data(), text.size())) return code;
  return out.commit();
}

// As replace, but under a file-size limit of `limit` bytes, in a child: the code of the
// write that fails, and the replacement discarded as after a run-time error.
int replace_under_limit(const std::string& path, const std::string& text, rlim_t limit,
                        const ReplaceOptions& options) {
  return testing_support::under_file_size_limit(limit, [&] {
    FileReplacement out;
    if (const int code = out.open(path, options)) return code;
    if (const int code = out.write(text.data(), text.size())) {
      out.discard();  // as the end after a run-time error does
      return code;
    }
    return static_cast<int>(out.commit());
  });
}

class FileReplaceTest : public testing_support::ScratchDir {
 protected:
  void open_to_all() { ASSERT_EQ(::chmod(root_.c_str(), 0777), 0); }
};

TEST_F(FileReplaceTest, TheOldFileStandsUntilCommitAndIsThenReplacedWhole) {
  struct Case {
    ReplaceOptions options;
    std::size_t entries_while_written;  // an unnamed file shows nowhere
  } cases[] = {{bulletin_options(), 1}, {named(bulletin_options()), 2}};
  for (const Case& c : cases) {
    write("TOWNCRY.BBS", std::string(500, 'o'));
    FileReplacement out;
    ASSERT_EQ(out.open("TOWNCRY.BBS", c.options), 0);
    ASSERT_EQ(out.write("new", 3), 0);
    EXPECT_EQ(read("TOWNCRY.BBS"), std::string(500, 'o'));
    const Names during = entries(".");
    ASSERT_EQ(during.size(), c.entries_while_written);
    EXPECT_EQ(during[0].rfind(c.entries_while_written == 1 ? "TOWNCRY.BBS" : ".TOWNCRY.BBS.", 0),
              0u);  // hidden: no wildcard takes it
    ASSERT_EQ(out.commit(), 0);
    EXPECT_EQ(read("TOWNCRY.BBS"), "new");
    EXPECT_EQ(entries("."), Names{"TOWNCRY.BBS"});
  }
}

// Nothing appears under the name before commit, new or replaced; the data is synced before
// the rename wherever an earlier file would be lost to a failing disk, and a failing sync
// (57) leaves the earlier file whole and no temporary behind.
TEST_F(FileReplaceTest, TheRenameComesAfterTheSyncWhereAnEarlierFileIsAtStake) {
  struct Case {
    const char* what;
    bool existing;
    ReplaceOptions options;
    int code_when_sync_fails;
  } cases[] = {
      {"replaced bulletin", true, bulletin_options(), 57},
      {"replaced copy", true, copy_options(), 57},
      {"new bulletin", false, bulletin_options(), 57},
      {"new copy, unsynced as cp leaves it", false, copy_options(), 0},
      {"replaced bulletin, named at once", true, named(bulletin_options()), 57},
      {"new bulletin, named at once", false, named(bulletin_options()), 57},
  };
  for (const Case& c : cases) {
    ::unlink("F");
    if (c.existing) write("F", "the earlier file");
    for (const bool sync_fails : {true, false}) {
      FileReplacement out;
      ASSERT_EQ(out.open("F", c.options), 0) << c.what;
      ASSERT_EQ(out.write("text", 4), 0);
      EXPECT_EQ(exists("F"), c.existing) << c.what;
      fail_fsync = sync_fails;
      const int code = out.commit();
      fail_fsync = false;
      EXPECT_EQ(code, sync_fails ? c.code_when_sync_fails : 0) << c.what;
      if (code != 0) {
        EXPECT_EQ(c.existing ? read("F") : "", c.existing ? "the earlier file" : "") << c.what;
        EXPECT_EQ(entries("."), c.existing ? Names{"F"} : Names{}) << c.what;
      } else {
        EXPECT_EQ(read("F"), "text") << c.what;
        EXPECT_EQ(entries("."), Names{"F"}) << c.what;
      }
      if (code == 0) break;
    }
  }
}

// Where the kernel will not link the unnamed file from its descriptor, /proc names it.
TEST_F(FileReplaceTest, AnUnnamedFileIsNamedThroughProcWhereTheDirectLinkIsRefused) {
  write("OLD", "the earlier file");
  refuse_direct_links = true;
  const int replaced = replace("OLD", "new");
  const int made = replace("NEW", "made", copy_options());
  refuse_direct_links = false;
  EXPECT_EQ(replaced, 0);
  EXPECT_EQ(made, 0);
  EXPECT_EQ(read("OLD"), "new");
  EXPECT_EQ(read("NEW"), "made");
  EXPECT_EQ(entries("."), (Names{"NEW", "OLD"}));
  // What one replacement learnt stays its own: the next one tries the direct link again.
  const int tried = direct_links_tried;
  EXPECT_EQ(replace("LATER", "direct"), 0);
  EXPECT_EQ(direct_links_tried, tried + 1);
}

TEST_F(FileReplaceTest, DiscardingLeavesWhatWasThere) {
  for (const ReplaceOptions& options :
       {bulletin_options(), copy_options(), named(bulletin_options()), named(copy_options())}) {
    write("OLD", "the earlier file");
    {
      FileReplacement replacing;
      ASSERT_EQ(replacing.open("OLD", options), 0);
      ASSERT_EQ(replacing.write("x", 1), 0);
      FileReplacement creating;
      ASSERT_EQ(creating.open("NEW", options), 0);
      ASSERT_EQ(creating.write("x", 1), 0);
      replacing.discard();
      // `creating` goes with the end of the scope, uncommitted.
    }
    EXPECT_EQ(read("OLD"), "the earlier file");
    EXPECT_EQ(entries("."), Names{"OLD"});
  }
}

// The file is replaced where it lies; the link stays a link and nothing is left beside
// either of them.
TEST_F(FileReplaceTest, ALinkKeepsPointingAtTheReplacedFile) {
  make_dir("real");
  write("real/bulletin.txt", "old");
  ASSERT_EQ(::symlink("real/bulletin.txt", "hop"), 0);
  ASSERT_EQ(::symlink("hop", "TOWNCRY.BBS"), 0);
  for (const ReplaceOptions& options : {bulletin_options(), copy_options()}) {
    ASSERT_EQ(replace("TOWNCRY.BBS", "new", options), 0);
    EXPECT_TRUE(S_ISLNK(status_of("TOWNCRY.BBS").st_mode));
    EXPECT_EQ(read("real/bulletin.txt"), "new");
    EXPECT_EQ(entries("real"), Names{"bulletin.txt"});
    EXPECT_EQ(entries("."), (Names{"TOWNCRY.BBS", "hop", "real"}));
  }
}

TEST_F(FileReplaceTest, RefusesWhatItMayNotWriteThrough) {
  make_dir("dir");
  write("file", "x");
  ASSERT_EQ(::mkfifo("fifo", 0666), 0);
  ASSERT_EQ(::symlink("made-by-a-link", "dangling"), 0);
  struct Case {
    const char* path;
    ReplaceOptions options;
    int code;
  } cases[] = {
      {"dir", bulletin_options(), 75},
      {"dangling", bulletin_options(), 75},  // never creates the file a link points at
      {"dangling", copy_options(), 75},
      {"nodir/x", bulletin_options(), 76},
      {"file/x", bulletin_options(), 76},
      {"fifo", copy_options(), 75},
      {"fifo", bulletin_options(), 68},  // no reader: refused at once, never waited on
  };
  for (const Case& c : cases) EXPECT_EQ(replace(c.path, "new", c.options), c.code) << c.path;
  EXPECT_EQ(entries("."), (Names{"dangling", "dir", "fifo", "file"}));
  EXPECT_EQ(entries("dir"), Names{});
}

// A folder deleted while it is the current one takes no unnamed file (EPERM) and no named
// one (ENOENT): either way the path is not found.
TEST_F(FileReplaceTest, ADeletedFolderIsPathNotFound) {
  make_dir("d");
  ASSERT_EQ(::chdir("d"), 0);
  ASSERT_EQ(::rmdir("../d"), 0);
  for (const ReplaceOptions& options :
       {bulletin_options(), copy_options(), named(copy_options())}) {
    EXPECT_EQ(replace("TOWNCRY.BBS", "new", options), 76);
  }
  ASSERT_EQ(::chdir(root_.c_str()), 0);
  EXPECT_EQ(entries("."), Names{});
}

TEST_F(FileReplaceTest, AReadOnlyFileIsRefusedAndStays) {
  open_to_all();
  write("ro", "keep", 0444);
  for (const ReplaceOptions& options : {bulletin_options(), copy_options()}) {
    const std::optional<int> code = as_unprivileged([&] { return replace("ro", "new", options); });
    if (!code) GTEST_SKIP() << "root could not become an unprivileged user";
    EXPECT_EQ(*code, 75);
    EXPECT_EQ(read("ro"), "keep");
    EXPECT_EQ(entries("."), Names{"ro"});
  }
}

TEST_F(FileReplaceTest, AttributesComeFromTheOldFileOrAreTheCallers) {
  write("old", "x", 0604);
  const mode_t mask = ::umask(027);
  ASSERT_EQ(replace("old", "y"), 0);
  EXPECT_EQ(status_of("old").st_mode & 07777, 0604u);
  ReplaceOptions given = copy_options();
  given.creation_mode = 0750;
  ASSERT_EQ(replace("old", "z", given), 0);
  ASSERT_EQ(replace("new", "z", given), 0);
  ::umask(mask);
  EXPECT_EQ(status_of("old").st_mode & 07777, 0750u);
  EXPECT_EQ(status_of("new").st_mode & 07777, 0750u);
  ASSERT_EQ(replace("fresh", "z"), 0);
  EXPECT_EQ(status_of("fresh").st_mode & 07777, 0666u & ~mask);
  if (::geteuid() == 0) {  // the owner too, where the user may give it away
    ASSERT_EQ(::chown("old", testing_support::kNobody, testing_support::kNobody), 0);
    ASSERT_EQ(::chmod("old", 04755), 0);  // a change of owner would clear the set-id bit
    ASSERT_EQ(replace("old", "w"), 0);
    EXPECT_EQ(status_of("old").st_uid, testing_support::kNobody);
    EXPECT_EQ(status_of("old").st_mode & 07777, 04755u);
  }
}

// What stands under the name at commit must be the file opened or a regular file of the
// user's own (another writer's, whose commit came first: the last to commit wins); a link,
// a FIFO, a directory or another user's file put there meanwhile is left alone and the
// replacement refused.
TEST_F(FileReplaceTest, ReplacesOnlyTheFileOpenedOrAnotherWritersAtCommit) {
  struct Case {
    const char* what;
    void (*put)();  // puts it under the name "T"
    int code;
  } cases[] = {
      {"another writer's file",
       [] {
         write("put", "theirs");
         ASSERT_EQ(::rename("put", "T"), 0);
       },
       0},
      {"a link", [] { ASSERT_EQ(::symlink("elsewhere", "T"), 0); }, 75},
      {"a FIFO", [] { ASSERT_EQ(::mkfifo("T", 0600), 0); }, 75},
      {"a directory", [] { ASSERT_EQ(::mkdir("T", 0700), 0); }, 75},
      {"another user's file",
       [] {
         write("T", "theirs");
         ASSERT_EQ(::chown("T", testing_support::kNobody, testing_support::kNobody), 0);
       },
       75},
  };
  for (const Case& c : cases) {
    if (std::string(c.what) == "another user's file" && ::geteuid() != 0) continue;
    for (const ReplaceOptions& options : {bulletin_options(), named(bulletin_options())}) {
      for (const bool existing : {true, false}) {
        std::filesystem::remove_all("T");
        if (existing) write("T", "opened");
        FileReplacement out;
        ASSERT_EQ(out.open("T", options), 0) << c.what;
        ASSERT_EQ(out.write("new", 3), 0);
        std::filesystem::remove_all("T");
        c.put();
        const ino_t put = status_of("T").st_ino;
        EXPECT_EQ(out.commit(), c.code) << c.what << (existing ? ", replacing" : ", new");
        EXPECT_EQ(out.name_taken(), false) << c.what;
        if (c.code == 0) {
          EXPECT_EQ(read("T"), "new") << c.what;
        }
        EXPECT_EQ(status_of("T").st_ino == put, c.code != 0) << c.what;  // left alone
        EXPECT_EQ(entries("."), Names{"T"}) << c.what;
      }
    }
  }
}

// A new file in a COPY target whose name another file took since the listing: left alone,
// and the caller told so.
TEST_F(FileReplaceTest, ANewFileInATargetLeavesANameTakenSinceToItsCaller) {
  const TargetDirectory directory(root_);
  for (const ReplaceOptions& options : {copy_options(), named(copy_options())}) {
    ::unlink("N");
    FileReplacement fresh;
    ASSERT_EQ(fresh.open_new_in(directory, "N", options), 0);
    ASSERT_EQ(fresh.write("new", 3), 0);
    write("N", "theirs");
    EXPECT_EQ(fresh.commit(), 75);
    EXPECT_TRUE(fresh.name_taken());
    EXPECT_EQ(read("N"), "theirs");
    EXPECT_EQ(entries("."), Names{"N"});
  }
}

// A new file in a COPY target tells the host path it was put under.
TEST_F(FileReplaceTest, ANewFileInATargetIsPlacedUnderItsHostPath) {
  make_dir("target");
  const TargetDirectory directory(root_ + "/target");
  FileReplacement out;
  ASSERT_EQ(out.open_new_in(directory, "NEW", copy_options()), 0);
  ASSERT_EQ(out.write("new", 3), 0);
  PlacedFile placed;
  ASSERT_EQ(out.commit(&placed), 0);
  EXPECT_EQ(placed.path, root_ + "/target/NEW");
  EXPECT_TRUE(still_in_place(placed));
}

// A file-size limit fails the write (61); the earlier file stays whole and nothing of the
// new one is left, however it was being written.
TEST_F(FileReplaceTest, AFailedWriteCostsNoData) {
  for (const ReplaceOptions& options :
       {bulletin_options(), copy_options(), named(bulletin_options()), named(copy_options())}) {
    write("old", "the earlier file");
    EXPECT_EQ(replace_under_limit("old", std::string(256 << 10, 'n'), 64 << 10, options), 61);
    EXPECT_EQ(replace_under_limit("new", std::string(256 << 10, 'n'), 64 << 10, options), 61);
    EXPECT_EQ(read("old"), "the earlier file");
    EXPECT_EQ(entries("."), Names{"old"});
  }
}

// Another user's link in a sticky, world-writable directory: the kernel refuses to follow
// it, and so does the replacement, although the victim may write the file it points at.
TEST_F(FileReplaceTest, APlantedLinkIsNotFollowedWhereTheKernelWouldNot) {
  using testing_support::kNobody;
  using testing_support::kOtherUser;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const testing_support::ProtectedSymlinks protection;
  ASSERT_TRUE(protection.active()) << "fs.protected_symlinks could not be set";
  open_to_all();
  make_dir("victim");
  write("victim/precious.txt", "precious", 0600);
  ASSERT_EQ(::chown("victim", kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chown("victim/precious.txt", kOtherUser, kOtherUser), 0);
  make_dir("shared");
  ASSERT_EQ(::chmod("shared", 01777), 0);
  const std::string precious = root_ + "/victim/precious.txt";
  ASSERT_EQ(as_user(kNobody, [&] { return ::symlink(precious.c_str(), "shared/TOWNCRY.BBS"); }), 0);
  for (const ReplaceOptions& options : {bulletin_options(), copy_options()}) {
    EXPECT_EQ(as_user(kOtherUser, [&] { return replace("shared/TOWNCRY.BBS", "evil", options); }),
              75);
    EXPECT_EQ(read("victim/precious.txt"), "precious");
    EXPECT_EQ(entries("victim"), Names{"precious.txt"});
    EXPECT_EQ(entries("shared"), Names{"TOWNCRY.BBS"});
  }
  // The link's owner is still followed, as before.
  ASSERT_EQ(::chown("victim/precious.txt", kNobody, kNobody), 0);
  ASSERT_EQ(::chown("victim", kNobody, kNobody), 0);
  EXPECT_EQ(as_user(kNobody, [&] { return replace("shared/TOWNCRY.BBS", "own link"); }), 0);
  EXPECT_EQ(read("victim/precious.txt"), "own link");
}

// A bulletin with several hard links (one shown in several folders) is written in place, so
// every name shows the new one, and a failure leaves every name the old one; COPY's
// replacement renames, and only its own name changes.
TEST_F(FileReplaceTest, AFileOfSeveralLinksIsWrittenInPlaceForTheBulletin) {
  make_dir("conference");
  struct Case {
    ReplaceOptions options;
    const char* other_name_shows;
  } cases[] = {{bulletin_options(), "new"}, {copy_options(), "old"}};
  for (const Case& c : cases) {
    ::unlink("conference/TOWNCRY.BBS");
    write("TOWNCRY.BBS", "old");
    ASSERT_EQ(::link("TOWNCRY.BBS", "conference/TOWNCRY.BBS"), 0);
    EXPECT_EQ(replace_under_limit("TOWNCRY.BBS", std::string(5000, 'n'), 4096, c.options), 61);
    EXPECT_EQ(read("TOWNCRY.BBS"), "old");
    EXPECT_EQ(read("conference/TOWNCRY.BBS"), "old");
    ASSERT_EQ(replace("TOWNCRY.BBS", "new", c.options), 0);
    EXPECT_EQ(read("TOWNCRY.BBS"), "new");
    EXPECT_EQ(read("conference/TOWNCRY.BBS"), c.other_name_shows);
    EXPECT_EQ(entries("."), (Names{"TOWNCRY.BBS", "conference"}));
  }
}

// A writer in a child (as `uid` when root) that has opened `path` and written to it,
// waiting to be killed.
pid_t writer_waiting(const std::string& path, const ReplaceOptions& options = bulletin_options(),
                     uid_t uid = ::geteuid()) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (uid != ::geteuid() &&
        (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)) {
      ::_exit(1);
    }
    FileReplacement out;
    if (out.open(path, options) == 0 && out.write("part", 4) == 0) {
      if (::write(ready[1], "y", 1) == 1) ::pause();
    }
    ::_exit(1);
  }
  ::close(ready[1]);
  char byte = 0;
  const bool opened = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  return opened ? pid : -1;
}

void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// A run killed while writing leaves nothing of an unnamed file, and where the temporary had
// to be named, only that hidden temporary; the next run writing in that folder removes it,
// and nothing else: not a temporary that a live writer holds, not another user's, not a
// name of another pattern.
TEST_F(FileReplaceTest, TheNextRunClearsTheTemporariesOfAKilledOne) {
  write("TOWNCRY.BBS", "the earlier bulletin");
  for (const bool unnamed : {true, false}) {
    ReplaceOptions options = bulletin_options();
    options.unnamed_while_written = unnamed;
    const pid_t killed = writer_waiting("TOWNCRY.BBS", options);
    ASSERT_GT(killed, 0);
    kill_and_reap(killed);
    const Names left = entries(".");
    ASSERT_EQ(left.size(), unnamed ? 1u : 2u);
    EXPECT_EQ(left[0].rfind(unnamed ? "TOWNCRY.BBS" : ".TOWNCRY.BBS.gazetik~", 0), 0u) << left[0];
    EXPECT_EQ(read("TOWNCRY.BBS"), "the earlier bulletin");
  }

  const pid_t live = writer_waiting("LIVE.TXT", named(bulletin_options()));
  ASSERT_GT(live, 0);
  Names kept = {".NOTES.TXT.Ab3xYz", ".NOTES.TXT.gazetik~Ab3", ".NOTES.TXT.gazetik~Ab3x-z"};
  if (::geteuid() == 0) kept.push_back(".THEIRS.gazetik~Ab3xYz");
  for (const std::string& name : kept) write(name, "not ours to remove");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(".THEIRS.gazetik~Ab3xYz", testing_support::kNobody, 0), 0);
  }
  ASSERT_EQ(replace("OTHER.TXT", "another file in the folder"), 0);
  const Names names_left = entries(".");
  kill_and_reap(live);
  for (const std::string& name : kept) {
    EXPECT_NE(std::find(names_left.begin(), names_left.end(), name), names_left.end()) << name;
  }
  EXPECT_EQ(
      std::count_if(names_left.begin(), names_left.end(),
                    [](const std::string& n) { return n.rfind(".LIVE.TXT.gazetik~", 0) == 0; }),
      1);
  EXPECT_EQ(std::count_if(names_left.begin(), names_left.end(),
                          [](const std::string& n) { return n.rfind(".TOWNCRY.BBS.", 0) == 0; }),
            0);
  EXPECT_EQ(read("TOWNCRY.BBS"), "the earlier bulletin");
}

// A directory that takes no new file: a file the user may write is written in place, its
// tail cut at commit; a failure puts every old byte back; one the user may not read is
// refused before it is touched.
class InPlaceTest : public FileReplaceTest {
 protected:
  void SetUp() override {
    FileReplaceTest::SetUp();
    open_to_all();
    make_dir("closed");
    write("closed/TOWNCRY.BBS", old_text_, 0666);
    write("closed/WRITEONLY", old_text_, 0222);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown("closed", testing_support::kNobody, testing_support::kNobody), 0);
    }
    ASSERT_EQ(::chmod("closed", 0555), 0);
    inode_ = status_of("closed/TOWNCRY.BBS").st_ino;
  }
  void TearDown() override {
    ::chmod("closed", 0777);
    FileReplaceTest::TearDown();
  }
  void expect_old_text() {
    EXPECT_EQ(read("closed/TOWNCRY.BBS"), old_text_);
    EXPECT_EQ(entries("closed"), (Names{"TOWNCRY.BBS", "WRITEONLY"}));
  }
  const std::string old_text_ = std::string(3000, '-') + "the earlier bulletin";
  ino_t inode_ = 0;
};

TEST_F(InPlaceTest, WritesInPlaceAndCutsTheOldTail) {
  const std::optional<int> code =
      as_unprivileged([] { return replace("closed/TOWNCRY.BBS", "new\r\n"); });
  if (!code) GTEST_SKIP() << "root could not become an unprivileged user";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(read("closed/TOWNCRY.BBS"), "new\r\n");
  EXPECT_EQ(status_of("closed/TOWNCRY.BBS").st_ino, inode_);
}

TEST_F(InPlaceTest, AFailurePutsTheOldBytesBack) {
  struct Case {
    std::size_t size;
    rlim_t limit;
  } cases[] = {{2048, 1024}, {5000, 4096}, {10, 5}};  // within, past and far inside the old
  for (const Case& c : cases) {
    const std::optional<int> code = as_unprivileged([&] {
      return replace_under_limit("closed/TOWNCRY.BBS", std::string(c.size, 'n'), c.limit,
                                 bulletin_options());
    });
    if (!code) GTEST_SKIP() << "root could not become an unprivileged user";
    EXPECT_EQ(*code, 61) << c.size;
    expect_old_text();
  }
  const std::optional<int> code = as_unprivileged([] {
    FileReplacement out;
    if (const int error = out.open("closed/TOWNCRY.BBS", bulletin_options())) return error;
    return out.write("new", 3) == 0 ? 0 : 1;  // then dropped uncommitted
  });
  EXPECT_EQ(code.value_or(0), 0);
  expect_old_text();
}

// The tail is cut before the sync; a sync that fails then must still give the whole tail back.
TEST_F(InPlaceTest, AFailingSyncPutsTheCutTailBack) {
  const std::optional<int> code = as_unprivileged([] {
    fail_fsync = true;
    return replace("closed/TOWNCRY.BBS", "new\r\n");
  });
  if (!code) GTEST_SKIP() << "root could not become an unprivileged user";
  EXPECT_EQ(*code, 57);  // the write fault of a failing disk
  expect_old_text();
}

// Nothing reaches the file before commit: a kill while the bulletin is being written
// leaves the old one whole.
TEST_F(InPlaceTest, AKillWhileWritingLeavesTheOldText) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to write as an unprivileged user";
  const pid_t writer =
      writer_waiting("closed/TOWNCRY.BBS", bulletin_options(), testing_support::kNobody);
  ASSERT_GT(writer, 0);
  kill_and_reap(writer);
  expect_old_text();
}

// A failure puts the old times back too, where the writer may set them (its own file).
TEST_F(InPlaceTest, AFailurePutsTheOldTimesBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to write as an unprivileged user";
  ASSERT_EQ(::chown("closed/TOWNCRY.BBS", testing_support::kNobody, testing_support::kNobody), 0);
  const timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, "closed/TOWNCRY.BBS", times, 0), 0);
  const std::optional<int> code = as_unprivileged([&] {
    return replace_under_limit("closed/TOWNCRY.BBS", std::string(5000, 'n'), 4096,
                               bulletin_options());
  });
  EXPECT_EQ(code, 61);
  expect_old_text();
  EXPECT_EQ(status_of("closed/TOWNCRY.BBS").st_mtim.tv_sec, 1234567890);
}

TEST_F(InPlaceTest, AFileItMayNotReadIsRefusedUntouched) {
  const std::optional<int> code =
      as_unprivileged([] { return replace("closed/WRITEONLY", "new"); });
  if (!code) GTEST_SKIP() << "root could not become an unprivileged user";
  EXPECT_EQ(*code, 75);
  ASSERT_EQ(::chmod("closed/WRITEONLY", 0644), 0);
  EXPECT_EQ(read("closed/WRITEONLY"), old_text_);
}

TEST_F(InPlaceTest, WithoutTheOptionTheClosedDirectoryRefuses) {
  const std::optional<int> code =
      as_unprivileged([] { return replace("closed/TOWNCRY.BBS", "new", copy_options()); });
  if (!code) GTEST_SKIP() << "root could not become an unprivileged user";
  EXPECT_EQ(*code, 75);
  expect_old_text();
}

}  // namespace
}  // namespace host
