#include <sstream>

#include "files/error_codes.h"
#include "interpreter/messages.h"
#include "interpreter/session.h"
#include "tests/unit/support/scratch_dir.h"

namespace interpreter {
namespace {

using testing_support::ScratchDir;

class SessionTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    write("a.txt", "a");
    write("b.txt", "b");
    make_dir("out");
    prompt_ = root_ + ">";
  }
  // Runs `batch` as a batch file's text; the output and the status.
  std::pair<std::string, int> run_batch(const std::string& batch) {
    std::ostringstream out;
    Session session(out, env());
    session.run_batch_text(batch);
    return {out.str(), session.status()};
  }
  std::string prompt_;
};

TEST_F(SessionTest, EchoesLinesAsPromptAndText) {
  struct Case {
    std::string batch;
    std::string output;  // "$" stands for the prompt
  } cases[] = {
      {"ECHO hello\r\n", "$ECHO hello\nhello\n"},
      {"@ECHO hello\r\n", "hello\n"},
      {"ECHO\nECHO OFF\nECHO\necho on\nECHO\n",
       "$ECHO\nECHO is on\n$ECHO OFF\nECHO is off\n$ECHO\nECHO is on\n"},
      {"@ECHO OFF\nECHO  two  words \n", "two  words \n"},
      {"ECHO off\n\n  \nREM nothing\nrem\n", "$ECHO off\n"},
      {"  ECHO x  \r\n", "$ECHO x\nx  \n"},
      {"ECHO a\x1b[2Jb", "$ECHO a?[2Jb\na?[2Jb\n"},
      {"ECHO OFF\r\nEXIT\r\nECHO not reached\r\n", "$ECHO OFF\n"},
  };
  for (const Case& c : cases) {
    std::string expected;
    for (char ch : c.output) expected += ch == '$' ? prompt_ : std::string(1, ch);
    const auto [output, status] = run_batch(c.batch);
    EXPECT_EQ(output, expected) << c.batch;
    EXPECT_EQ(status, 0) << c.batch;
  }
}

TEST_F(SessionTest, StatusIsTheFirstFailureAndLaterLinesStillRun) {
  struct Case {
    std::string batch;
    int status;
    std::string last_line;
  } cases[] = {
      {"@COPY a.txt out", 0, "        1 file(s) copied"},
      {"@frobnicate\n@ECHO after", 53, "after"},
      {"@INSTALL.BAT", 53, "Bad command or file name"},  // no batch file from a batch file
      {"@COPY *.zip out\n@COPY a.txt out", 53, "        1 file(s) copied"},
      {"@COPY a.txt a.txt\n@frobnicate", 75, "Bad command or file name"},
      {"@COPY *.txt a.txt", 76, "        0 file(s) copied"},
      {"@COPY a.txt E:\\x", 68, "        0 file(s) copied"},
      {"@COPY", 5, "Required parameter missing"},
      {"@COPY a b c", 5, "Too many parameters"},
      {"@COPY a.txt out\\*.bak", 64, "        0 file(s) copied"},
  };
  for (const Case& c : cases) {
    const auto [output, status] = run_batch(c.batch);
    EXPECT_EQ(status, c.status) << c.batch;
    const std::string trimmed = output.substr(0, output.size() - 1);
    EXPECT_EQ(trimmed.substr(trimmed.rfind('\n') + 1), c.last_line) << output;
  }
}

TEST_F(SessionTest, CopyPrintsNamesForPatternsAndStopsAtTheFirstFailure) {
  write("c.txt", "c");
  write("out/B.TXT", "read-only");
  ASSERT_EQ(::mkfifo("out/c.txt", 0666), 0);  // cannot be replaced by a copy
  const auto [output, status] = run_batch("@COPY *.TXT out");
  EXPECT_EQ(output, "a.txt\nb.txt\nc.txt\nAccess denied - c.txt\n        2 file(s) copied\n");
  EXPECT_EQ(status, 75);
  EXPECT_EQ(read("out/B.TXT"), "b");  // replaced in the spelling found
  EXPECT_EQ(entries("out"), (std::vector<std::string>{"B.TXT", "a.txt", "c.txt"}));
}

// Two spellings of one name in the target folder: neither is chosen, neither is written.
TEST_F(SessionTest, CopyIntoAFolderWithTwoSpellingsOfTheNameWritesNeither) {
  write("out/A.TXT", "upper");
  write("out/a.txt", "lower");
  const auto [output, status] = run_batch("@COPY a.txt out");
  EXPECT_EQ(status, 75);
  EXPECT_EQ(output, "Access denied - a.txt\n        0 file(s) copied\n");
  EXPECT_EQ(read("out/A.TXT"), "upper");
  EXPECT_EQ(read("out/a.txt"), "lower");
}

// Two sources that are one name to DOS, copied into an empty folder: the second replaces
// the file that the first made in the same command, and one file is left.
TEST_F(SessionTest, CopyReplacesANameItMadeEarlierInTheSameCommand) {
  make_dir("src");
  make_dir("empty");
  write("src/A.TXT", "upper");
  write("src/a.txt", "lower");
  const auto [output, status] = run_batch("@COPY src\\*.* empty");
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(entries("empty"), std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(read("empty/A.TXT"), "lower");
}

TEST_F(SessionTest, ACommandLineRunsACommandOrTheBatchFileItNames) {
  write("INSTALL.BAT", "@ECHO OFF\r\nCOPY *.*      out\r\n");
  for (const char* command : {"INSTALL.BAT", "install.bat", "install.BAT", "install"}) {
    std::ostringstream out;
    Session session(out, env());
    session.run_command(command);
    EXPECT_EQ(out.str(), "INSTALL.BAT\na.txt\nb.txt\n        3 file(s) copied\n") << command;
    EXPECT_EQ(session.status(), 0) << command;
  }
  std::ostringstream out;
  Session session(out, env());
  session.run_command("@echo  direct");
  session.run_command("INSTALL.TXT");
  EXPECT_EQ(out.str(), "direct\nBad command or file name\n");
  EXPECT_EQ(session.status(), kBadCommandStatus);
}

// A batch file starts with echo on and, once it ends, gives the state back: neither its ECHO
// OFF nor its ECHO ON reaches the lines typed after it, and the prompt shows as before.
TEST_F(SessionTest, EchoIsGivenBackWhenABatchFileEnds) {
  write("QUIET.BAT", "@ECHO OFF\r\nECHO\r\n");
  write("LOUD.BAT", "ECHO ON\r\n");
  struct Case {
    std::string typed;
    std::string output;  // "$" stands for the prompt
  } cases[] = {
      {"QUIET.BAT\nECHO\n", "$ECHO is off\n$ECHO is on\n$\n"},
      {"ECHO OFF\nLOUD.BAT\nECHO\n", "$$ECHO ON\nECHO is off\n"},
  };
  for (const Case& c : cases) {
    std::string expected;
    for (char ch : c.output) expected += ch == '$' ? prompt_ : std::string(1, ch);
    std::ostringstream out;
    std::istringstream in(c.typed);
    Session session(out, env());
    session.run_lines(in, true);
    EXPECT_EQ(out.str(), expected) << c.typed;
  }
}

TEST(Messages, EachCodeHasItsComplaint) {
  using namespace host::dos_error;
  struct Case {
    int err;
    host::DosError code;
    const char* text;
  } cases[] = {
      {ENOENT, kFileNotFound, "File not found"},
      {ENOSPC, kDiskFull, "Insufficient disk space"},
      {EFBIG, kDiskFull, "Insufficient disk space"},
      {EDQUOT, kDiskFull, "Insufficient disk space"},
      {EACCES, kPathFileAccess, "Access denied"},
      {EROFS, kPermissionDenied, "Permission denied"},
      {ENOTDIR, kPathNotFound, "Path not found"},
      {EMFILE, kTooManyFiles, "Too many open files"},
      {EIO, kDeviceIo, "Device I/O error"},
      {ENOMEM, kOutOfMemory, "Insufficient memory"},
      {ENXIO, kDeviceUnavailable, "Invalid drive"},
      {ELOOP, kPathFileAccess, "Access denied"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::dos_error_from_errno(c.err), c.code) << c.err;
    EXPECT_EQ(error_text(c.code), c.text) << c.code;
  }
  EXPECT_EQ(error_line(kFileNotFound, "*.\x1b"), "File not found - *.?");
}

// A 0 byte, a lone CR or a Ctrl-Z inside a line is a byte of the name it stands in, never
// a line end (a Ctrl-Z ends a batch file where it is read from disk, before its lines are
// split): the destination holding it is refused and nothing is made.
TEST_F(SessionTest, ControlBytesInsideALineAreBytesOfTheName) {
  using namespace std::string_literals;
  const std::string cases[] = {
      "COPY *.*      out\\x\0\\gazetik\r\n"s,
      "COPY *.*      out\\x\x1a\\gazetik\r\n"s,
      "@COPY *.*      out\\x\rCOPY\r\n"s,
  };
  for (const std::string& batch : cases) {
    const auto [output, status] = run_batch(batch);
    EXPECT_EQ(status, 64) << output;
    EXPECT_EQ(entries("out"), std::vector<std::string>{}) << output;
  }
}

}  // namespace
}  // namespace interpreter
