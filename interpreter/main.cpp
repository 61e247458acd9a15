// gzcommand: the command interpreter that INSTALL's batch file runs in.
//
//   gzcommand /C <command>   runs one command line, or the batch file it names
//   gzcommand                reads command lines from standard input until its end
//   gzcommand --help         its usage; --version its version
//
// Everything it says goes to standard output, as it did on DOS; the exit status is 0 when
// every command succeeded, else the run-time error code of the first failure.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "files/dos_names.h"
#include "files/file_replace.h"
#include "interpreter/interrupts.h"
#include "interpreter/messages.h"
#include "interpreter/session.h"
#include "text/charset.h"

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

constexpr const char* kUsage = "Usage: gzcommand [/C command]";

// --help and --version answer on standard output and succeed; they run nothing.
bool answer_option(const std::string& word) {
  if (word == "--help") {
    std::cout << kUsage << "\n"
              << "  /C command  runs one command line, or the batch file it names\n"
              << "  (nothing)   reads command lines from standard input\n";
  } else if (word == "--version") {
    std::cout << "gzcommand (Gazetik) " << GAZETIK_VERSION << "\n";
  } else {
    return false;
  }
  return true;
}

int run(int argc, char** argv, std::optional<interpreter::Session>& session) {
  host::locale_charset();  // the locale is read here, once
  session.emplace(std::cout, host::process_environment());
  if (argc == 1) {
    session->run_lines(std::cin, ::isatty(STDIN_FILENO) == 1);
  } else if (is_command_switch(argv[1])) {
    session->run_command(command_line(argc, argv));
  } else if (argc == 2 && answer_option(argv[1])) {
    return 0;
  } else {
    std::cerr << kUsage << std::endl;
    return interpreter::kSyntaxStatus;
  }
  std::cout << std::flush;
  return session->status();
}

// The end after an exception that no command handled. By the time it is caught here the
// stack has unwound, so a copy in progress has removed its unfinished file. One line says
// why; the status stays the first failure's code, else the code of this one.
int give_up(host::DosError code, std::string_view why,
            const std::optional<interpreter::Session>& session) {
  std::cout.clear();
  std::cout << why << std::endl;
  return session && session->status() != 0 ? session->status() : code;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit must fail a write with EFBIG (61), not kill the copy half-way; a
  // closed output must not stop one either.
  host::ignore_file_size_signal();
  std::signal(SIGPIPE, SIG_IGN);
  interpreter::install_interrupt_handlers();
  std::optional<interpreter::Session> session;
  try {
    return run(argc, argv, session);
  } catch (const std::bad_alloc&) {
    return give_up(host::dos_error::kOutOfMemory,
                   interpreter::error_text(host::dos_error::kOutOfMemory), session);
  } catch (...) {
    return give_up(host::dos_error::kInternalError, "Internal error", session);
  }
}
