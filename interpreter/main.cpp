// gzcommand: the command interpreter that INSTALL's batch file runs in.
//
//   gzcommand /C <command>   runs one command line, or the batch file it names
//   gzcommand                reads command lines from standard input until its end
//
// Everything it says goes to standard output, as it did on DOS; the exit status is 0 when
// every command succeeded, else the run-time error code of the first failure.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>

#include "host/dos_names.h"
#include "interpreter/interrupts.h"
#include "interpreter/messages.h"
#include "interpreter/session.h"

namespace {

bool is_command_switch(const std::string& word) {
  return word == "/C" || word == "/c";
}

// The words after /C, joined again: run_shell passes the command as one word, a person
// at a shell may pass several.
std::string command_line(int argc, char** argv) {
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += ' ';
    line += argv[i];
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit must fail a write with EFBIG (61), not kill the copy half-way; a
  // closed output must not stop one either.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  interpreter::install_interrupt_handlers();
  interpreter::Session session(std::cout, host::process_environment());
  if (argc == 1) {
    session.run_lines(std::cin, ::isatty(STDIN_FILENO) == 1);
  } else if (is_command_switch(argv[1])) {
    session.run_command(command_line(argc, argv));
  } else {
    std::cerr << "Usage: gzcommand [/C command]" << std::endl;
    return interpreter::kSyntaxStatus;
  }
  std::cout << std::flush;
  return session.status();
}
