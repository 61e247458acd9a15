/*
 * Runs SystemServices against real files, directories, signals and child processes, and checks the
 * run-time error codes it raises and what is left on disk. A test goes through the fixture's
 * services() or builds its own object from options(), whose environment, terminal, clock and sleep
 * can be replaced. Output takes the path open_output, file_print and file_end_line, close_file,
 * and an ordinary file is replaced at the close. close_all and the destructor end what is still
 * open. error_of turns a call into a number, 0 for success, which the tables of cases compare.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "console/system_services.h"
#include "tests/unit/support/child_runs.h"
#include "tests/unit/support/other_users.h"
#include "tests/unit/support/scratch_dir.h"

namespace console {
namespace {

namespace fs = std::filesystem;
using testing_support::as_unprivileged;
using testing_support::under_file_size_limit;

constexpr ProgramCounter kPc{42};

// The code of the run-time error that `operation` raises (checking that it names the call
// site), or 0 when it raises none.
int error_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.pc.value, kPc.value);
    return error.code;
  }
  return 0;
}

// Gives an empty string for a missing file too, so a comparison with text also proves that the
// file exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are written out
  // before the next step. An existing file keeps its inode and mode and loses its old text.
  std::ofstream(path, std::ios::binary) << bytes;
}

struct RecordingHandover : TerminalHandover {
  void hand_over() override { calls += "hand_over "; }
  void take_back() override { calls += "take_back "; }
  int descriptor() const override { return terminal; }
  std::string calls;
  int terminal = -1;  // none: the child keeps this process's streams
};

// A fresh directory as the current directory, an environment of the test's own, and the
// services over them.
class SystemServicesTest : public testing_support::ScratchDir {
 protected:
  SystemServicesOptions options() {
    SystemServicesOptions o;
    // Asks env() at each lookup, so a variable that a test sets after services() was first called
    // still counts.
    o.environment = [this](const std::string& name) { return env()(name); };
    o.terminal = &handover_;
    // Does not exist until a test creates it, so without COMSPEC there is no interpreter to find.
    o.interpreter_dir = fs::path(root_) / "bin";
    return o;
  }
  SystemServices& services() {
    // Built on first use and then kept for the test, so open file numbers carry over from call to
    // call.
    if (!services_) services_.emplace(options());
    return *services_;
  }
  // Expected lists are in byte order, capitals before small letters: GAZETIK, Install.bat,
  // gazetik, install.BAT.
  static std::vector<std::string> entries(const std::string& dir = ".") {
    return ScratchDir::entries(dir);
  }
  // Writes the text as one line of a new file, as the bulletin writer does.
  int write_line_file(SystemServices& s, const std::string& name, const std::string& text) {
    // The first step that raises ends the lambda, so the code returned belongs to that step and
    // later steps don't run.
    return error_of([&] {
      s.open_output(name, 1, kPc);
      s.file_print(1, text, kPc);
      s.file_end_line(1, kPc);
      s.close_file(1, kPc);
    });
  }
  fs::path script(const std::string& name, const std::string& body) {
    const fs::path path = fs::path(root_) / name;
    write_file(path, "#!/bin/sh\n" + body);
    // Mode 0755: the file has to be executable, since it is started directly as the interpreter.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                              fs::perms::group_exec | fs::perms::others_exec);
    return path;
  }
  // Lets another user make and delete entries here, so that a refusal has to come from the mode of
  // the file itself.
  void open_to_all() { fs::permissions(root_, fs::perms::all); }

  RecordingHandover handover_;
  std::optional<SystemServices> services_;
};

// ---- output files ----

TEST_F(SystemServicesTest, OpenOutputRefusesBadNamesAndPaths) {
  // Gives the name sub a directory to hit, which is 75, while a missing parent is 76 and a drive
  // without a mapping 68.
  fs::create_directory("SUB");
  struct Case {
    std::string name;
    int code;
  } cases[] = {
      {"", 64},
      {"*", 64},
      {"TOWN?RY.BBS", 64},
      {"sub\\*.BBS", 64},
      {"NODIR\\X.TXT", 76},
      {"NODIR\\DEEP\\X", 76},
      {"sub", 75},
      {"E:X.TXT", 68},
      // Typed control keys: never cut short, never a second line of a batch file.
      {"X\nY", 64},
      {"TOWNCRY.BBS\r", 64},
      {"X\x1a", 64},
      {std::string("X\0Y", 3), 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { services().open_output(c.name, 1, kPc); }), c.code) << c.name;
  }
  // Each failure left the number free.
  EXPECT_EQ(error_of([&] { services().open_output("OK.TXT", 1, kPc); }), 0);
}

TEST_F(SystemServicesTest, NumberAlreadyOpenIs55) {
  services().open_output("A.TXT", 1, kPc);
  EXPECT_EQ(error_of([&] { services().open_output("B.TXT", 1, kPc); }), 55);
  EXPECT_EQ(error_of([&] { services().open_output("B.TXT", 2, kPc); }), 0);
}

TEST_F(SystemServicesTest, OperationsOnANumberNotOpenAre52) {
  // close_file is not in the list because a number not open is no error there.
  const std::function<void()> operations[] = {
      [&] { services().file_print(1, "x", kPc); },
      [&] { services().file_next_zone(1, kPc); },
      [&] { services().file_end_line(1, kPc); },
  };
  for (const auto& operation : operations) EXPECT_EQ(error_of(operation), 52);
  services().open_output("A.TXT", 1, kPc);
  services().close_file(1, kPc);
  EXPECT_EQ(error_of([&] { services().file_print(1, "x", kPc); }), 52);
}

TEST_F(SystemServicesTest, CloseFileOfANumberNotOpenDoesNothing) {
  EXPECT_EQ(error_of([&] { services().close_file(7, kPc); }), 0);
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(SystemServicesTest, ReadOnlyFileIs75AndStaysUntouched) {
  open_to_all();
  write_file("TOWNCRY.BBS", "old");
  fs::permissions("TOWNCRY.BBS",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Root passes permission checks, so the open has to run as another user, with services built
  // inside the call.
  const std::optional<int> code = as_unprivileged([&] {
    SystemServices s(options());
    return error_of([&] { s.open_output("towncry.bbs", 1, kPc); });
  });
  if (!code) GTEST_SKIP() << "root could not become an unprivileged user";
  EXPECT_EQ(*code, 75);
  EXPECT_EQ(read_file("TOWNCRY.BBS"), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"TOWNCRY.BBS"});
}

// A directory that takes no new file but holds a file that the user may write: the file is
// written in place, as before.
TEST_F(SystemServicesTest, AWritableFileInAClosedDirectoryIsWrittenInPlace) {
  // Longer than the new text, so writing in place without truncating would leave its tail behind.
  write_file("TOWNCRY.BBS", "an older and longer bulletin");
  fs::permissions("TOWNCRY.BBS", fs::perms::all);
  // Mode 0755 refuses new entries to ordinary users other than the owner, so no new file can be
  // put in place of the old one.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  const std::optional<int> code = as_unprivileged([&] {
    SystemServices s(options());
    return write_line_file(s, "TOWNCRY.BBS", "new");
  });
  if (!code) GTEST_SKIP() << "root could not become an unprivileged user";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(read_file("TOWNCRY.BBS"), "new\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"TOWNCRY.BBS"});
}

// One bulletin shown in several conference folders through hard links: every name shows
// the new one.
TEST_F(SystemServicesTest, ABulletinOfSeveralLinksIsNewUnderEveryName) {
  write_file("TOWNCRY.BBS", "last week's bulletin");
  make_dir("conference");
  // Both names share one inode. Renaming a new file over TOWNCRY.BBS would leave the old text
  // under the conference name, so the shared file itself has to receive the bytes.
  ASSERT_EQ(::link("TOWNCRY.BBS", "conference/TOWNCRY.BBS"), 0);
  EXPECT_EQ(write_line_file(services(), "TOWNCRY.BBS", "new"), 0);
  EXPECT_EQ(read_file("TOWNCRY.BBS"), "new\r\n");
  EXPECT_EQ(read_file("conference/TOWNCRY.BBS"), "new\r\n");
}

TEST_F(SystemServicesTest, ExistingFileIsReplacedWholeOnlyAtClose) {
  write_file("TOWNCRY.BBS", std::string(500, 'o'));
  services().open_output("TOWNCRY.BBS", 1, kPc);
  services().file_print(1, "new", kPc);
  services().file_end_line(1, kPc);
  // Until close the old text stands, and the new one grows in a file without a name.
  EXPECT_EQ(read_file("TOWNCRY.BBS"), std::string(500, 'o'));
  EXPECT_EQ(entries(), std::vector<std::string>{"TOWNCRY.BBS"});
  services().close_file(1, kPc);
  EXPECT_EQ(read_file("TOWNCRY.BBS"), "new\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"TOWNCRY.BBS"});
}

TEST_F(SystemServicesTest, BytesGoOutUnchangedWithNothingAdded) {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  services().open_output("out.bin", 1, kPc);
  // Includes zero, CR, LF and 1Ah, none of which may be translated or end the output. The name
  // out.bin is new, so it is created in capitals.
  services().file_print(1, all_bytes, kPc);
  services().file_print(1, "", kPc);
  services().file_end_line(1, kPc);
  services().close_file(1, kPc);
  EXPECT_EQ(read_file("OUT.BIN"), all_bytes + "\r\n");
}

TEST_F(SystemServicesTest, NextZonePadsToTheNextMultipleOf14) {
  struct Case {
    int column;
    // Blanks needed are 14 - column % 14: column 8 gives 6, 27 gives 1. At 14 the column already
    // stands at the start of a zone, and a full zone of 14 follows.
    std::size_t blanks;
  } cases[] = {{0, 14}, {8, 6}, {13, 1}, {14, 14}, {27, 1}};
  for (const Case& c : cases) {
    services().open_output("ZONE.TXT", 1, kPc);
    services().file_print(1, std::string(static_cast<std::size_t>(c.column), 'x'), kPc);
    services().file_next_zone(1, kPc);
    services().file_print(1, "|", kPc);
    services().file_end_line(1, kPc);
    services().file_next_zone(1, kPc);  // the column starts again after a line end
    services().close_file(1, kPc);
    EXPECT_EQ(read_file("ZONE.TXT"), std::string(static_cast<std::size_t>(c.column), 'x') +
                                         std::string(c.blanks, ' ') + "|\r\n" +
                                         std::string(14, ' '))
        << c.column;
  }
}

TEST_F(SystemServicesTest, TheBatchFileNamesAreOneFile) {
  ASSERT_EQ(write_line_file(services(), "install.BAT", "@ECHO OFF"), 0);
  EXPECT_EQ(entries(), std::vector<std::string>{"INSTALL.BAT"});
  ASSERT_EQ(write_line_file(services(), "INSTALL.BAT", "COPY"), 0);
  EXPECT_EQ(entries(), std::vector<std::string>{"INSTALL.BAT"});
  EXPECT_EQ(read_file("INSTALL.BAT"), "COPY\r\n");
  EXPECT_EQ(error_of([&] { services().delete_files("install.bat", kPc); }), 0);
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(SystemServicesTest, ALowerCaseFileIsReplacedNotDoubled) {
  write_file("towncry.bbs", "an older and longer bulletin");
  ASSERT_EQ(write_line_file(services(), "TOWNCRY.BBS", "new"), 0);
  // The existing spelling is kept, since the capitals apply to names that are new.
  EXPECT_EQ(entries(), std::vector<std::string>{"towncry.bbs"});
  EXPECT_EQ(read_file("towncry.bbs"), "new\r\n");
}

TEST_F(SystemServicesTest, PermissionBitsAreKeptAndNewFilesFollowTheUmask) {
  const fs::perms old_bits =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
  write_file("OLD.TXT", "x");
  fs::permissions("OLD.TXT", old_bits);
  // Mask 027 turns 0666 into 0640 for the new file. The old file keeps 0604, whose read bit for
  // others this mask would have removed.
  const mode_t old_mask = ::umask(027);
  ASSERT_EQ(write_line_file(services(), "OLD.TXT", "y"), 0);
  ASSERT_EQ(write_line_file(services(), "NEW.TXT", "y"), 0);
  ::umask(old_mask);
  EXPECT_EQ(fs::status("OLD.TXT").permissions(), old_bits);
  EXPECT_EQ(fs::status("NEW.TXT").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A device is written where it is: the bytes come out of a pseudo-terminal's other side.
TEST_F(SystemServicesTest, ADeviceIsWrittenInPlace) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  termios modes;
  ASSERT_EQ(::tcgetattr(master, &modes), 0);
  ::cfmakeraw(&modes);  // the bytes as written, no CR LF translation
  ASSERT_EQ(::tcsetattr(master, TCSANOW, &modes), 0);
  std::string dos_path = slave;
  std::replace(dos_path.begin(), dos_path.end(), '/', '\\');
  ASSERT_EQ(write_line_file(services(), dos_path, "to the terminal"), 0);
  std::string got;
  char buffer[64];
  // 15 characters plus CR LF make 17. The terminal may hand them over in pieces, so reading goes
  // on until all are there, and poll limits each wait to five seconds.
  while (got.size() < 17) {
    pollfd ready = {master, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "got only: " << got;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    got.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, "to the terminal\r\n");
  ::close(master);
}

TEST_F(SystemServicesTest, DrivesAndTheHomeDirectoryHoldOutputFiles) {
  fs::create_directories("d/home");
  vars_["GAZETIK_DRIVE_D"] = fs::path(root_) / "d";
  // No variable names drive C:, and HOME serves for it: C:\z becomes d/home/Z. E: has neither and
  // gives 68.
  vars_["HOME"] = fs::path(root_) / "d/home";
  ASSERT_EQ(write_line_file(services(), "D:\\x", "1"), 0);
  ASSERT_EQ(write_line_file(services(), "d:y", "2"), 0);
  ASSERT_EQ(write_line_file(services(), "C:\\z", "3"), 0);
  EXPECT_EQ(entries("d"), (std::vector<std::string>{"X", "Y", "home"}));
  EXPECT_EQ(entries("d/home"), std::vector<std::string>{"Z"});
  EXPECT_EQ(write_line_file(services(), "E:\\x", "4"), 68);
}

// A failure, or an end that follows one, leaves the earlier file whole and no hidden file.
TEST_F(SystemServicesTest, AFileSizeLimitIs61AndKeepsTheEarlierFile) {
  write_file("TOWNCRY.BBS", "the earlier bulletin\r\n");
  struct Case {
    // With a limit of 10 bytes, 5 + 20 gets five bytes of the second write in, and 10 + 1 none.
    // Both count as failures.
    std::size_t first, second;
  } cases[] = {{5, 20}, {10, 1}};  // a short write, then a write that gets nothing in
  for (const Case& c : cases) {
    const int code = under_file_size_limit(10, [&] {
      SystemServices s(options());
      s.open_output("TOWNCRY.BBS", 1, kPc);
      s.file_print(1, std::string(c.first, 'a'), kPc);
      const int error = error_of([&] { s.file_print(1, std::string(c.second, 'b'), kPc); });
      // True marks an end after a failure: what was written is dropped and the earlier file stays.
      s.close_all(true);
      return error;
    });
    EXPECT_EQ(code, 61);
    EXPECT_EQ(read_file("TOWNCRY.BBS"), "the earlier bulletin\r\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"TOWNCRY.BBS"});
  }
}

// A file whose writing failed is never put in place, not even by an explicit close.
TEST_F(SystemServicesTest, CloseAfterAFailedWriteKeepsTheEarlierFile) {
  write_file("TOWNCRY.BBS", "the earlier bulletin\r\n");
  const int code = under_file_size_limit(10, [&] {
    SystemServices s(options());
    s.open_output("TOWNCRY.BBS", 1, kPc);
    const int error = error_of([&] { s.file_print(1, std::string(20, 'b'), kPc); });
    const int close_error = error_of([&] { s.close_file(1, kPc); });
    // Folds two results into the one number that comes back: the write has to raise 61 and the
    // close nothing, since the failure was already reported.
    return error == 61 && close_error == 0 ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_file("TOWNCRY.BBS"), "the earlier bulletin\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"TOWNCRY.BBS"});
}

TEST_F(SystemServicesTest, UnfinishedFilesAreDiscardedAfterAFailure) {
  write_file("A.TXT", "a");
  write_file("B.TXT", "b");
  {
    SystemServices s(options());
    s.open_output("A.TXT", 1, kPc);
    s.file_print(1, "new a", kPc);
    s.close_all(true);
    s.open_output("B.TXT", 2, kPc);
    s.file_print(2, "new b", kPc);
    // Destroyed with the file open: discarded as well.
  }
  EXPECT_EQ(read_file("A.TXT"), "a");
  EXPECT_EQ(read_file("B.TXT"), "b");
  EXPECT_EQ(entries(), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  {
    SystemServices s(options());
    s.open_output("A.TXT", 1, kPc);
    s.file_print(1, "kept", kPc);
    s.close_all(false);  // the normal end closes as close_file does
  }
  EXPECT_EQ(read_file("A.TXT"), "kept");
}

// A name that matches several entries in any letter case names none of them for writing:
// nothing is written through one spelling, made inside one, or deleted.
TEST_F(SystemServicesTest, ANameOfSeveralSpellingsIsNeitherWrittenMadeNorDeleted) {
  write_file("Install.bat", "theirs");
  write_file("install.BAT", "theirs too");
  fs::create_directory("GAZETIK");
  fs::create_directory("gazetik");
  // Even install.BAT, an exact spelling, is refused while Install.bat exists. The same holds for a
  // directory on the way to the file: gazetik and GAZETIK make README and SUB ambiguous.
  const std::function<void()> refused[] = {
      [&] { services().open_output("install.BAT", 1, kPc); },
      [&] { services().delete_files("install.bat", kPc); },
      [&] { services().open_output("gazetik\\README", 2, kPc); },
      [&] { services().make_directory("gazetik\\SUB", kPc); },
      [&] { services().delete_files("Gazetik\\*.*", kPc); },
  };
  for (const auto& operation : refused) EXPECT_EQ(error_of(operation), 75);
  services().close_all(true);
  EXPECT_EQ(entries(),
            (std::vector<std::string>{"GAZETIK", "Install.bat", "gazetik", "install.BAT"}));
  EXPECT_EQ(read_file("install.BAT"), "theirs too");
  // With one spelling left, the name is that one file again.
  fs::remove("Install.bat");
  EXPECT_EQ(error_of([&] { services().delete_files("install.bat", kPc); }), 0);
  EXPECT_EQ(entries(), (std::vector<std::string>{"GAZETIK", "gazetik"}));
}

// ---- clock ----

TEST_F(SystemServicesTest, DateTextIsMonthDayYear) {
  struct Case {
    CalendarDate date;
    const char* text;
  } cases[] = {
      {{1999, 12, 31}, "12-31-1999"},
      {{2000, 1, 1}, "01-01-2000"},
      {{2008, 3, 5}, "03-05-2008"},
      {{1997, 4, 10}, "04-10-1997"},
  };
  for (const Case& c : cases) {
    SystemServicesOptions o = options();
    // A fixed date in place of the clock; each case builds its own services because the options
    // are handed over at construction.
    o.today = [&] { return c.date; };
    EXPECT_EQ(SystemServices(o).date_text(kPc), c.text);
  }
  // Uses the real clock, so the text varies and just its length, 2 + 1 + 2 + 1 + 4, can be
  // checked.
  EXPECT_EQ(SystemServices(options()).date_text(kPc).size(), 10u);
}

TEST(DelayTicks, RoundsHalfToEven) {
  // A second has 1193180 / 65536, about 18.2, ticks. The two halves need both directions: 149147.5
  // goes up to 149148 and 447442.5 down to 447442, so rounding halves one way would fail one of
  // them.
  struct Case {
    double seconds;
    std::uint32_t ticks;
  } cases[] = {
      {0, 0},           {5, 91}, {1, 18}, {0.01, 0}, {8192, 149148},  // 149147.5 exactly
      {24576, 447442},                                                // 447442.5 exactly
      {86400, 1573040},
  };
  for (const Case& c : cases) EXPECT_EQ(delay_ticks(c.seconds), c.ticks) << c.seconds;
  // Converting back gives a little less than 5 s, because 91.03 ticks were rounded to 91.
  EXPECT_EQ(ticks_duration(91).count(), 4998219883);  // 91 x 65536 / 1193180 s
  EXPECT_EQ(ticks_duration(18).count(), 988658877);
}

TEST_F(SystemServicesTest, DelaySecondsChecksItsRangeAndSleepsTheTicks) {
  std::vector<std::int64_t> slept;
  SystemServicesOptions o = options();
  // Records the duration in place of waiting, so a day's delay takes no time here.
  o.sleep = [&](std::chrono::nanoseconds d) { slept.push_back(d.count()); };
  SystemServices s(o);
  // NaN compares false with both limits, so a check that looks for values outside the range would
  // let it pass. -0.001 would round to zero ticks and is still refused, so the range is checked on
  // the seconds.
  for (double bad : {-1.0, 86400.5, -0.001, std::nan(""), HUGE_VAL}) {
    EXPECT_EQ(error_of([&] { s.delay_seconds(bad, kPc); }), 5) << bad;
  }
  EXPECT_TRUE(slept.empty());
  EXPECT_EQ(error_of([&] { s.delay_seconds(0, kPc); }), 0);
  EXPECT_TRUE(slept.empty());  // returns at once
  EXPECT_EQ(error_of([&] { s.delay_seconds(5, kPc); }), 0);
  EXPECT_EQ(error_of([&] { s.delay_seconds(86400, kPc); }), 0);
  EXPECT_EQ(slept, (std::vector<std::int64_t>{4998219883, ticks_duration(1573040).count()}));
}

void on_alarm(int) {}

TEST(SleepThroughSignals, GoesBackToSleepAfterASignal) {
  struct sigaction action = {}, old = {};
  action.sa_handler = on_alarm;  // no SA_RESTART: the sleep is woken
  ::sigaction(SIGALRM, &action, &old);
  // Fires once after 10 ms, well within the 60 ms sleep; a sleep that ended there would miss the
  // check below.
  const itimerval timer{{0, 0}, {0, 10000}};
  ::setitimer(ITIMER_REAL, &timer, nullptr);
  const auto start = std::chrono::steady_clock::now();
  sleep_through_signals(std::chrono::milliseconds(60));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  ::sigaction(SIGALRM, &old, nullptr);
}

// ---- directories ----

TEST_F(SystemServicesTest, CurrentDirectoryIsTheHostPath) {
  EXPECT_EQ(services().current_directory(kPc), fs::current_path().string());
}

TEST_F(SystemServicesTest, MakeDirectoryUpperCasesAndRefuses) {
  fs::create_directory("gazetik");
  write_file("FILE", "");
  vars_["GAZETIK_DRIVE_D"] = fs::path(root_) / "d";
  fs::create_directory("d");
  // The cases run in order on one directory. Unlike in open_output, a wildcard here is 76, not 64,
  // and a name already taken, by a file or a directory in any letter case, is 75.
  struct Case {
    const char* path;
    int code;
  } cases[] = {
      {"new", 0},
      {"D:\\gazetik", 0},
      {"GAZETIK", 75},
      {"Gazetik", 75},
      {"file", 75},
      {"nodir\\x", 76},
      {"*", 76},
      {"new\\a?", 76},
      {"", 76},
      {"E:\\gazetik", 68},
      {"FILE\\x", 76},
      {"x\ny", 64},
      {"d:\x1a\\gazetik", 64},
      {"x\r", 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { services().make_directory(c.path, kPc); }), c.code) << c.path;
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"FILE", "NEW", "d", "gazetik"}));
  EXPECT_EQ(entries("d"), std::vector<std::string>{"GAZETIK"});
}

// ---- deleting ----

TEST_F(SystemServicesTest, DeleteFilesFailures) {
  write_file("keep.txt", "");
  struct Case {
    const char* pattern;
    int code;
  } cases[] = {
      {"", 5},       {"install.bat", 53}, {"*.bak", 53}, {"nodir\\*.*", 76}, {"keep.txt\\*.*", 76},
      {"E:*.*", 68},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { services().delete_files(c.pattern, kPc); }), c.code) << c.pattern;
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"keep.txt"});
}

TEST_F(SystemServicesTest, DeleteFilesDeletesEveryMatchButNoHiddenOrDirectory) {
  for (const char* name : {"a.tmp", "B.TMP", "c.Tmp", "keep.txt", ".hidden.tmp"})
    write_file(name, "");
  // Matches *.TMP by name but is a directory, so it is passed over without an error.
  fs::create_directory("dir.tmp");
  EXPECT_EQ(error_of([&] { services().delete_files("*.TMP", kPc); }), 0);
  EXPECT_EQ(entries(), (std::vector<std::string>{".hidden.tmp", "dir.tmp", "keep.txt"}));
}

TEST_F(SystemServicesTest, DeleteFilesOfADirectoryOrDrive) {
  fs::create_directories("sub");
  fs::create_directories("d");
  vars_["GAZETIK_DRIVE_D"] = fs::path(root_) / "d";
  for (const char* name : {"sub/x", "sub/y.z", "d/w"}) write_file(name, "");
  // A path that ends in a backslash, or a bare drive, means every file in it, with or without an
  // extension. The directory itself stays.
  EXPECT_EQ(error_of([&] { services().delete_files("SUB\\", kPc); }), 0);
  EXPECT_EQ(error_of([&] { services().delete_files("d:", kPc); }), 0);
  EXPECT_EQ(entries("sub"), std::vector<std::string>{});
  EXPECT_EQ(entries("d"), std::vector<std::string>{});
}

TEST_F(SystemServicesTest, AReadOnlyFileStopsDeletingWith75) {
  open_to_all();
  for (const char* name : {"a.tmp", "b.tmp", "c.tmp"}) {
    write_file(name, "");
    fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read |
                              fs::perms::others_write);
  }
  // The host lets a user delete a read-only file from a writable directory, so the 75 comes from a
  // check of the file's own mode. Deleting goes in name order and stops there: a.tmp is gone,
  // c.tmp remains.
  fs::permissions("b.tmp", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::optional<int> code = as_unprivileged([&] {
    SystemServices s(options());
    return error_of([&] { s.delete_files("*.TMP", kPc); });
  });
  if (!code) GTEST_SKIP() << "root could not become an unprivileged user";
  EXPECT_EQ(*code, 75);
  EXPECT_EQ(entries(), (std::vector<std::string>{"b.tmp", "c.tmp"}));
}

// ---- the command interpreter ----

TEST_F(SystemServicesTest, RunShellPassesSlashCAndTheCommandWithoutAShell) {
  // The script writes each argument on a line of its own in brackets, which shows where one ends.
  // The two blanks before the path are skipped.
  vars_["COMSPEC"] =
      "  " + script("shell", "for a in \"$@\"; do echo \"[$a]\"; done > args\n").string();
  EXPECT_EQ(error_of([&] { services().run_shell("INSTALL.BAT $HOME;x", kPc); }), 0);
  // $HOME and the semicolon arrive as typed, so no shell has read the command.
  EXPECT_EQ(read_file("args"), "[/C]\n[INSTALL.BAT $HOME;x]\n");
  EXPECT_EQ(handover_.calls, "hand_over take_back ");
  const std::string long_command(300, 'c');
  EXPECT_EQ(error_of([&] { services().run_shell(long_command, kPc); }), 0);
  EXPECT_EQ(read_file("args"), "[/C]\n[" + std::string(124, 'c') + "]\n");
}

// The terminal is the child's input, output and error, whatever this process's own are.
TEST_F(SystemServicesTest, RunShellGivesTheChildTheTerminalAsItsStreams) {
  int terminal[2];
  ASSERT_EQ(::pipe(terminal), 0);
  // The write end of the pipe plays the terminal. The script writes "in" when its input and output
  // are the same file, tested with -ef.
  handover_.terminal = terminal[1];
  vars_["COMSPEC"] =
      script("shell", "echo out\necho err >&2\n[ /dev/stdin -ef /dev/stdout ] && echo in\n")
          .string();
  EXPECT_EQ(error_of([&] { services().run_shell("INSTALL.BAT", kPc); }), 0);
  ::close(terminal[1]);
  std::string written;
  char buffer[256];
  // read reports the end when no write end is open, which is why this process closed its own
  // first; with it open the loop would wait forever.
  for (ssize_t n; (n = ::read(terminal[0], buffer, sizeof buffer)) > 0;) written.append(buffer, n);
  ::close(terminal[0]);
  EXPECT_EQ(written, "out\nerr\nin\n");
}

TEST_F(SystemServicesTest, RunShellRaisesTheCommandsFailure) {
  // An exit status becomes the error code as it is; death by signal n becomes 128 + n, so SIGTERM,
  // 15, gives 143.
  struct Case {
    const char* body;
    int code;
  } cases[] = {
      {"exit 0\n", 0},
      {"exit 3\n", 3},
      {"exit 76\n", 76},
      {"kill -TERM $$\n", 128 + SIGTERM},
      // The child gets Ctrl-C's default action although the parent ignores it meanwhile.
      {"kill -INT $$\nexit 0\n", 128 + SIGINT},
  };
  for (const Case& c : cases) {
    vars_["COMSPEC"] = script("shell", c.body).string();
    EXPECT_EQ(error_of([&] { services().run_shell("INSTALL.BAT", kPc); }), c.code) << c.body;
  }
}

// The batch file is always made new, the user's own, writable by nobody else; whatever
// stands under its name that is not such a file is refused untouched.
TEST_F(SystemServicesTest, TheBatchFileIsAlwaysANewFileOfTheUsersOwn) {
  // Filled by close_file with the identity of the file it put in place; stays as it was when the
  // open is refused.
  std::optional<host::PlacedFile> placed;
  const auto write_batch = [&] {
    return error_of([&] {
      services().open_output("install.BAT", 1, kPc, OutputUse::batch_file);
      services().file_print(1, "REM ours", kPc);
      placed = services().close_file(1, kPc);
    });
  };
  write_file("mine", "mine");
  // Opening a FIFO for writing waits for a reader, so the refusal must not depend on such an open.
  ASSERT_EQ(::mkfifo("FIFO", 0666), 0);
  ASSERT_EQ(::symlink("mine", "LINK"), 0);
  std::vector<std::string> refused = {"FIFO", "LINK"};
  // Giving a file away and making a device need root, so these two cases are left out otherwise.
  if (::geteuid() == 0) {
    write_file("THEIRS", "REM theirs");
    ASSERT_EQ(::chmod("THEIRS", 0666), 0);
    ASSERT_EQ(::chown("THEIRS", testing_support::kNobody, testing_support::kNobody), 0);
    ASSERT_EQ(::mknod("DEVICE", S_IFCHR | 0666, ::makedev(1, 3)), 0);
    refused.insert(refused.end(), {"THEIRS", "DEVICE"});
  }
  for (const std::string& planted : refused) {
    ASSERT_EQ(::rename(planted.c_str(), "INSTALL.BAT"), 0);
    EXPECT_EQ(write_batch(), 75) << planted;
    ASSERT_EQ(::rename("INSTALL.BAT", planted.c_str()), 0);
  }
  EXPECT_EQ(read_file("mine"), "mine");
  // An earlier run's file, which others could write: replaced by a new one they cannot.
  write_file("INSTALL.BAT", "an earlier run's");
  ASSERT_EQ(::chmod("INSTALL.BAT", 0666), 0);
  struct stat before;
  ASSERT_EQ(::stat("INSTALL.BAT", &before), 0);
  // With no mask to remove write bits, the 0644 below has to come from the batch file's own mode.
  const mode_t mask = ::umask(0);
  EXPECT_EQ(write_batch(), 0);
  ::umask(mask);
  ASSERT_TRUE(placed);
  struct stat after;
  ASSERT_EQ(::stat("INSTALL.BAT", &after), 0);
  // A new inode shows that the file was replaced, not rewritten, so a descriptor still open on the
  // old one can't change the new text.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_ino, placed->inode);
  EXPECT_EQ(after.st_mode & 07777, 0644u);
  EXPECT_EQ(read_file("INSTALL.BAT"), "REM ours");
}

// The interpreter is told which file install wrote; a file put under the name since is
// refused before anything runs.
TEST_F(SystemServicesTest, TheBatchFileRunsOnlyWhileItIsTheFileWritten) {
  vars_["COMSPEC"] = script("shell", "echo \"[$GAZETIK_BATCH_FILE]\" > seen\n").string();
  write_file("INSTALL.BAT", "REM ours");
  struct stat st;
  ASSERT_EQ(::stat("INSTALL.BAT", &st), 0);
  // Device and inode identify the file; the interpreter gets them as device:inode in
  // GAZETIK_BATCH_FILE.
  const host::PlacedFile batch{root_ + "/INSTALL.BAT", st.st_dev, st.st_ino};
  ::setenv("GAZETIK_BATCH_FILE", "1:2", 1);  // never passed on as this program's own
  EXPECT_EQ(error_of([&] { services().run_shell("INSTALL.BAT", kPc); }), 0);
  EXPECT_EQ(read_file("seen"), "[]\n");
  EXPECT_EQ(error_of([&] { services().run_shell("INSTALL.BAT", kPc, &batch); }), 0);
  EXPECT_EQ(read_file("seen"),
            "[" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "]\n");
  ::unsetenv("GAZETIK_BATCH_FILE");
  ::unlink("seen");
  write_file("other", "REM theirs");
  ASSERT_EQ(::rename("other", "INSTALL.BAT"), 0);
  // The path still exists but its inode differs, so the run is refused. The file seen was removed
  // before and stays absent, and no hand_over is recorded for this call.
  EXPECT_EQ(error_of([&] { services().run_shell("INSTALL.BAT", kPc, &batch); }), 75);
  EXPECT_FALSE(exists("seen"));
  EXPECT_EQ(handover_.calls, "hand_over take_back hand_over take_back ");
}

TEST_F(SystemServicesTest, AMissingInterpreterIs53) {
  vars_["COMSPEC"] = (fs::path(root_) / "no/such/shell").string();
  EXPECT_EQ(error_of([&] { services().run_shell("INSTALL.BAT", kPc); }), 53);
  // The terminal is handed over before the start fails, so it has to be taken back on this path
  // too.
  EXPECT_EQ(handover_.calls, "hand_over take_back ");
  vars_.erase("COMSPEC");  // gzcommand beside the program, and there is none
  EXPECT_EQ(error_of([&] { services().run_shell("INSTALL.BAT", kPc); }), 53);
}

TEST_F(SystemServicesTest, WithoutComspecTheProjectsInterpreterRuns) {
  fs::create_directory("bin");
  script("bin/gzcommand", "echo \"$1 $2\" > ran\n");
  EXPECT_EQ(error_of([&] { services().run_shell("INSTALL.BAT", kPc); }), 0);
  EXPECT_EQ(read_file("ran"), "/C INSTALL.BAT\n");
}

int interrupts_seen = 0;
void count_interrupt(int) {
  ++interrupts_seen;
}

TEST_F(SystemServicesTest, TheParentIgnoresCtrlCWhileTheChildRuns) {
  struct sigaction counting = {}, old = {};
  counting.sa_handler = count_interrupt;
  ::sigaction(SIGINT, &counting, &old);
  interrupts_seen = 0;
  // The child signals its parent, then waits 0.1 s so that the signal arrives while the parent
  // still ignores it.
  vars_["COMSPEC"] = script("shell", "kill -INT $PPID\nsleep 0.1\n").string();
  EXPECT_EQ(error_of([&] { services().run_shell("X", kPc); }), 0);
  EXPECT_EQ(interrupts_seen, 0);
  struct sigaction now = {};
  ::sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, count_interrupt);  // the handler is back
  ::raise(SIGINT);
  // raise returns after the handler has run, so the count can be checked at once.
  EXPECT_EQ(interrupts_seen, 1);
  ::sigaction(SIGINT, &old, nullptr);
}

TEST_F(SystemServicesTest, TheFileSizeSignalIsIgnored) {
  // Constructing the object is enough. The default action of SIGXFSZ would end the process before
  // a write past the size limit could fail and become error 61.
  services();
  struct sigaction now = {};
  ::sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace console
