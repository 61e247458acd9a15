#include "console/child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <vector>

#include "files/error_codes.h"
#include "settings/settings.h"
#include "text/charset.h"

namespace console {
namespace {

constexpr std::size_t kCommandLimit = 124;

// Ignores SIGINT and SIGQUIT while a child owns the terminal; the old handlers come back.
class InterruptsIgnored {
 public:
  InterruptsIgnored() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int_);
    ::sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~InterruptsIgnored() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

 private:
  struct sigaction old_int_ = {};
  struct sigaction old_quit_ = {};
};

// The child starts with default handling of the signals that this program changes, with
// nothing blocked, and with the terminal (`terminal` >= 0) as its standard input, output
// and error whatever this program's own streams are.
int spawn(const std::string& path, const std::vector<std::string>& args,
          const std::vector<std::string>& env, int terminal, pid_t& pid) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGQUIT, SIGXFSZ, SIGPIPE}) sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t streams;
  posix_spawn_file_actions_init(&streams);
  if (terminal >= 0) {
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      posix_spawn_file_actions_adddup2(&streams, terminal, stream);
    }
  }
  const int rc = ::posix_spawn(&pid, path.c_str(), &streams, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&streams);
  posix_spawnattr_destroy(&attr);
  return rc;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return status;
}

// The child's environment: this program's as it started, with the batch file's identity
// when there is one, and never one that this program was itself given.
std::vector<std::string> child_environment(const host::PlacedFile* batch) {
  std::optional<host::BatchFileIdentity> identity;
  if (batch != nullptr) identity = host::BatchFileIdentity{batch->device, batch->inode};
  return host::child_environment(host::startup_environment(), identity);
}

// The run-time error for a child's end: its exit status, or 128 + the signal that killed it.
host::DosError child_error(int status) {
  if (WIFEXITED(status)) return host::DosError{WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return host::DosError{std::min(128 + WTERMSIG(status), 255)};
  return host::dos_error::kNone;
}

// The folder of the running program, "." when it cannot be told.
std::string own_directory() {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return ".";
  return host::host_directory_of(std::string(self, static_cast<std::size_t>(length)));
}

}  // namespace

std::string interpreter_path(const host::EnvLookup& environment,
                             const std::string& interpreter_dir) {
  if (std::optional<std::string> comspec = host::comspec_setting(environment)) {
    return comspec->substr(std::min(comspec->find_first_not_of(' '), comspec->size()));
  }
  const std::string dir = interpreter_dir.empty() ? own_directory() : interpreter_dir;
  return host::join_host_path(dir, "gzcommand");
}

void run_shell(const std::string& command, const std::string& interpreter,
               TerminalHandover* terminal, ProgramCounter pc, const host::PlacedFile* batch) {
  // Cut to 256, then to 124, as code page bytes; the child reads it in the host's set.
  const std::string text = host::locale_charset().to_host(command.substr(0, kCommandLimit));
  std::vector<std::string> args{interpreter};
  if (!text.empty()) args.insert(args.end(), {"/C", text});
  // Only while the batch file is still the one written: in a folder that others may write,
  // another file may have been put under its name.
  if (batch != nullptr && !host::still_in_place(*batch)) {
    runtime_error(host::dos_error::kPathFileAccess, pc);
  }
  const std::vector<std::string> env = child_environment(batch);
  if (terminal != nullptr) terminal->hand_over();
  int spawn_error = 0;
  int status = 0;
  {
    const InterruptsIgnored ignored;
    pid_t pid = 0;
    spawn_error = spawn(interpreter, args, env, terminal ? terminal->descriptor() : -1, pid);
    if (spawn_error == 0) status = wait_for(pid);
  }
  if (terminal != nullptr) terminal->take_back();
  if (spawn_error != 0) runtime_error(host::dos_error_from_errno(spawn_error), pc);
  // A command that failed is never reported as a success.
  if (const host::DosError error = child_error(status); error != 0) runtime_error(error, pc);
}

}  // namespace console
