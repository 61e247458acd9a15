// run_program under a real pseudo-terminal: however the body ends, files are closed on the
// one exit path and the terminal is given back.
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "console/program.h"
#include "tests/unit/support/scratch_dir.h"

namespace {

constexpr console::ProgramCounter kPc{1};

// Leaves a file half-written, then fails in a way the layer has no name for.
void fail_unexpectedly(console::Layer& layer) {
  layer.system.open_output("BULLETIN.TXT", 1, kPc);
  layer.system.file_print(1, "half", kPc);
  throw std::logic_error("not a run-time error");
}

console::ProgramBody the_body = nullptr;

// On a thread of its own, so that, as in main, no handler of the test lies below it: an
// exception that escaped would end the process without unwinding, as it would end a program.
void* run_program_thread(void*) {
  char name[] = "TEST";
  char* argv[] = {name, nullptr};
  ::_exit(console::run_program(1, argv, the_body));
}

[[noreturn]] void run_as_main(console::ProgramBody body) {
  the_body = body;
  pthread_t thread;
  if (::pthread_create(&thread, nullptr, run_program_thread, nullptr) == 0) {
    ::pthread_join(thread, nullptr);
  }
  ::_exit(100);
}

struct ChildRun {
  int status = 0;
  std::string screen;  // every byte the program wrote on its terminal
};

// Runs `body` through run_program in a child whose controlling terminal is a new pty,
// answering its cursor query, and collects what it wrote.
ChildRun run_in_pty(console::ProgramBody body) {
  winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) run_as_main(body);
  ChildRun run;
  bool answered = false;
  char buffer[4096];
  for (;;) {
    pollfd ready = {master, POLLIN, 0};
    if (::poll(&ready, 1, 10000) <= 0) break;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO: the child closed its side
    run.screen.append(buffer, static_cast<std::size_t>(n));
    if (!answered && run.screen.find("\x1b[6n") != std::string::npos) {
      answered = ::write(master, "\x1b[1;1R", 6) == 6;
    }
  }
  ::waitpid(pid, &run.status, 0);
  ::close(master);
  return run;
}

using ProgramExitTest = testing_support::ScratchDir;

TEST_F(ProgramExitTest, AnUnexpectedExceptionIsError51AndLeavesNoTemporaryBehind) {
  const ChildRun run = run_in_pty(fail_unexpectedly);
  EXPECT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 51);
  EXPECT_NE(run.screen.find("Error 51"), std::string::npos);
  EXPECT_EQ(entries(root_), std::vector<std::string>{});
}

}  // namespace
