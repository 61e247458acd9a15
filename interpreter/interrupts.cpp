#include "interpreter/interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace interpreter {
namespace {

// Atomic, not only volatile: COPY's worker threads read it too. Lock-free, so the handler
// may store it.
std::atomic<int> pending_signal = 0;
static_assert(std::atomic<int>::is_always_lock_free);

void record(int signal_number) {
  pending_signal.store(signal_number, std::memory_order_relaxed);
}

constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void install_interrupt_handlers() {
  struct sigaction action = {};
  action.sa_handler = record;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal_number : kHandled) {
    struct sigaction old = {};
    // A signal ignored by whoever started us stays ignored.
    if (::sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

bool interrupt_pending() {
  return pending_signal.load(std::memory_order_relaxed) != 0;
}

void end_by_interrupt() {
  const int signal_number = pending_signal.load();
  ::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

}  // namespace interpreter
