// The interpreter's run: /C with one command line or a batch file, or command lines read
// until end of input. It keeps the echo state and the status of the first failure.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "files/dos_names.h"
#include "interpreter/batch_line.h"
#include "interpreter/commands.h"

namespace interpreter {

class Session {
 public:
  Session(std::ostream& out, host::EnvLookup env) : out_(out), env_(std::move(env)) {}

  // One command line as typed after /C or at the prompt: an internal command, else the
  // batch file that its first word names, else "Bad command or file name". Not echoed.
  void run_command(std::string_view line);

  // A batch file's text, line by line, echo on at the start. Inside a batch file only
  // internal commands run: a batch file's name there is a bad command, so no batch file
  // can start another (or itself) and loop.
  void run_batch_text(std::string_view text);

  // Command lines from `in` until its end or EXIT; `prompt` shows "<directory>>" before
  // each while echo is on.
  void run_lines(std::istream& in, bool prompt);

  // 0 while every command succeeded, else the code of the first failure.
  int status() const { return status_; }

 private:
  void run_batch_line(const std::string& raw);
  void run_batch_file(const BatchLine& line);
  void record(int code);
  void show_prompt();

  std::ostream& out_;
  host::EnvLookup env_;
  EchoState state_;
  int status_ = 0;
};

}  // namespace interpreter
