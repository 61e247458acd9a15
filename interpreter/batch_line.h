// One command line of a batch file, of /C or of a session, taken apart the way the
// interpreter reads it. Nothing in a line is special but "@" in front and the blanks and
// tabs between words: "|", ">", "<", "&", ";" and "%" are plain bytes of a word.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace interpreter {

struct BatchLine {
  bool quiet = false;  // began with "@": the line is not echoed
  // The line as echoed: without "@", the blanks around it and a trailing CR.
  std::string text;
  std::string command;  // the first word in upper case; empty for an empty line
  std::string word;     // the first word as typed
  // What follows the first word, its leading blanks and tabs removed (ECHO's text).
  std::string tail;
  std::vector<std::string> arguments;  // the tail split on blanks and tabs
};

BatchLine parse_batch_line(std::string_view line);

// A batch file's lines: split at LF, one trailing CR of each removed, a last line without
// its line end kept. A lone CR, a 0 byte or a Ctrl-Z inside a line is part of the line (of
// a name, which the file operations then refuse), never a line end or the end of the file.
std::vector<std::string> split_batch_lines(std::string_view text);

}  // namespace interpreter
