/*
 * Checks the two steps that read a batch file: split_batch_lines cuts the text into lines, and
 * parse_batch_line takes one line apart into its quiet mark, command and arguments. Both work on
 * plain bytes, so shell characters, Ctrl-Z and NUL have no special meaning. The parser can still
 * meet a carriage return at the end of a line, and drops it.
 */
#include <gtest/gtest.h>

#include "interpreter/batch_line.h"

namespace interpreter {
namespace {

using Words = std::vector<std::string>;

TEST(BatchLine, TakesALineApartOnBlanksAndTabsOnly) {
  struct Case {
    std::string line;
    bool quiet;
    // The text loses the @ and the blanks at both ends, while the tail keeps the blanks at its
    // end: "  copy\ta.txt \t b.txt  \r" gives a tail that still ends in two blanks. The command is
    // in capitals; a second @ belongs to it.
    std::string text, command, tail;
    Words arguments;
  } cases[] = {
      {"@ECHO OFF", true, "ECHO OFF", "ECHO", "OFF", {"OFF"}},
      {"COPY *.*      C:\\gazetik",
       false,
       "COPY *.*      C:\\gazetik",
       "COPY",
       "*.*      C:\\gazetik",
       {"*.*", "C:\\gazetik"}},
      {"  copy\ta.txt \t b.txt  \r",
       false,
       "copy\ta.txt \t b.txt",
       "COPY",
       "a.txt \t b.txt  ",
       {"a.txt", "b.txt"}},
      {" @  echo  hello  world ",
       true,
       "echo  hello  world",
       "ECHO",
       "hello  world ",
       {"hello", "world"}},
      {"Echo", false, "Echo", "ECHO", "", {}},
      {"", false, "", "", "", {}},
      {" \t\r", false, "", "", "", {}},
      {"@", true, "", "", "", {}},
      {"@@ECHO", true, "@ECHO", "@ECHO", "", {}},
      // No byte is a separator, a pipe or a redirection: each stays inside its word.
      {"COPY a|b c>d", false, "COPY a|b c>d", "COPY", "a|b c>d", {"a|b", "c>d"}},
      {"COPY x;touch${IFS}pwned y&z",
       false,
       "COPY x;touch${IFS}pwned y&z",
       "COPY",
       "x;touch${IFS}pwned y&z",
       {"x;touch${IFS}pwned", "y&z"}},
      {"COPY %1 <in", false, "COPY %1 <in", "COPY", "%1 <in", {"%1", "<in"}},
      {"ECHO;dir", false, "ECHO;dir", "ECHO;DIR", "", {}},
      {"install.bat", false, "install.bat", "INSTALL.BAT", "", {}},
  };
  for (const Case& c : cases) {
    const BatchLine line = parse_batch_line(c.line);
    EXPECT_EQ(line.quiet, c.quiet) << c.line;
    EXPECT_EQ(line.text, c.text) << c.line;
    EXPECT_EQ(line.command, c.command) << c.line;
    EXPECT_EQ(line.tail, c.tail) << c.line;
    EXPECT_EQ(line.arguments, c.arguments) << c.line;
  }
}

TEST(BatchLine, KeepsTheFirstWordAsTyped) {
  // The word keeps its letter case where the command would be INSTALL.BAT.
  EXPECT_EQ(parse_batch_line("  Install.Bat now").word, "Install.Bat");
}

// A line feed ends a line and does not open another, so "\n" is one empty line and an empty text
// is none. A single carriage return before it goes with it.
TEST(BatchLines, SplitAtLineFeedsWithCarriageReturnsRemoved) {
  // The literals after \x1a are split because the E that follows is a hexadecimal digit and would
  // be read into the escape. The NUL row gives its length, as the text would otherwise stop at the
  // NUL.
  struct Case {
    std::string text;
    Words lines;
  } cases[] = {
      {"@ECHO OFF\r\nCOPY *.*      C:\\gazetik\r\n", {"@ECHO OFF", "COPY *.*      C:\\gazetik"}},
      {"a\nb", {"a", "b"}},  // the last line has no line end and still counts
      {"a\r\n\r\n\nb\r\n", {"a", "", "", "b"}},
      {"a\r\r\nb", {"a\r", "b"}},  // one CR only
      {"a\rb\n", {"a\rb"}},        // a CR inside a line is no line end
      {"", {}},
      {"\n", {""}},
      {"ECHO 1\r\n\x1a"
       "ECHO 2\r\n",
       {"ECHO 1",
        "\x1a"
        "ECHO 2"}},  // a Ctrl-Z is a byte of its line, not an end
      {"COPY a D:x\x1a\r\n", {"COPY a D:x\x1a"}},
      {std::string("A\0B\n", 4), {std::string("A\0B", 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_batch_lines(c.text), c.lines) << c.text;
  }
}

}  // namespace
}  // namespace interpreter
