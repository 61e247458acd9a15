#include "interpreter/copy_pipeline.h"

#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unordered_set>
#include <utility>

#include "interpreter/interrupts.h"

namespace interpreter {
namespace {

// Below this many new files a thread costs more than it saves.
constexpr std::size_t kFewestJobs = 4;
// A worker's stack: its calls are shallow (buffers live on the heap), and memory limits
// (ulimit -v) count every stack reserved; sanitizers' frames need a few times more, and
// ThreadSanitizer keeps its state of the thread there too.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kWorkerStack = std::size_t{4} << 20;
#else
constexpr std::size_t kWorkerStack = std::size_t{128} << 10;
#endif
constexpr std::size_t kGuard = 4096;
// How often a caller waiting for a file looks for an interrupt that came just before its
// wait began: the signal wakes a wait already begun.
constexpr auto kInterruptPoll = std::chrono::milliseconds(10);

}  // namespace

std::vector<std::size_t> new_files_in(const host::DirectoryNames& target,
                                      const std::vector<std::string>& names) {
  std::vector<std::size_t> jobs;
  if (target.error() != 0) return jobs;
  std::unordered_set<std::string> made;
  made.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (target.find(names[i]).match != host::NameMatch::none) continue;
    if (made.insert(host::folded_name(names[i])).second) jobs.push_back(i);
  }
  return jobs;
}

CopyPipeline::CopyPipeline(const std::vector<std::string>& names, std::vector<std::size_t> jobs,
                           int source_fd, const std::string& source_directory,
                           const host::TargetDirectory& target)
    : names_(names),
      jobs_(std::move(jobs)),
      source_fd_(source_fd),
      source_directory_(source_directory),
      target_(target) {
  if (jobs_.size() < kFewestJobs || !target_.is_open()) return;
  for (int i = 0; i < kMaxWorkers; ++i) start_worker();
}

CopyPipeline::~CopyPipeline() {
  {
    // Set under the lock, so that a worker about to wait for room sees it; a copy under
    // way reads it without the lock and ends at its next piece.
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  room_.notify_all();
  for (int i = 0; i < workers_; ++i) {
    ::pthread_join(threads_[i].thread, nullptr);
    ::munmap(threads_[i].stack, kGuard + kWorkerStack);
  }
}

// Workers take no signal: the interrupt handling stays with the caller's thread, whose
// calls it must cut short. A thread that cannot be made (a process limit, no memory) is
// simply one worker fewer. Each stack is mapped here and unmapped after the join (the
// library would keep it for later threads), so that a copy by itself after a failure has
// the memory that it would have had without the workers.
void CopyPipeline::start_worker() {
  Worker& worker = threads_[workers_];
  // A page below the stack that no access may touch, as the library's own stacks have: an
  // overflow faults rather than writing over whatever lies below.
  worker.stack = ::mmap(nullptr, kGuard + kWorkerStack, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (worker.stack == MAP_FAILED) return;
  if (::mprotect(worker.stack, kGuard, PROT_NONE) != 0) {
    ::munmap(worker.stack, kGuard + kWorkerStack);
    return;
  }
  pthread_attr_t attributes;
  bool started = false;
  if (::pthread_attr_init(&attributes) == 0) {
    ::pthread_attr_setstack(&attributes, static_cast<char*>(worker.stack) + kGuard, kWorkerStack);
    sigset_t all;
    sigset_t old;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &old);
    started = ::pthread_create(&worker.thread, &attributes, work, this) == 0;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::pthread_attr_destroy(&attributes);
  }
  if (started) {
    ++workers_;
  } else {
    ::munmap(worker.stack, kGuard + kWorkerStack);
  }
}

void* CopyPipeline::work(void* pipeline) {
  static_cast<CopyPipeline*>(pipeline)->run_worker();
  return nullptr;
}

// Jobs are taken up in order; each is made outside the lock and put in its slot.
void CopyPipeline::run_worker() {
  std::size_t job = 0;
  while (claim(job)) {
    PreparedCopy made = prepare(names_[jobs_[job]]);
    const std::lock_guard lock(mutex_);
    slots_[job % kDepth] = {std::move(made), true};
    if (caller_waiting_ && enough_ready()) ready_.notify_one();
  }
}

// An exception (memory running out) must not leave a worker: it fails that file, which the
// caller then copies by itself, where the failure is reported as for any copy.
PreparedCopy CopyPipeline::prepare(const std::string& name) noexcept {
  try {
    return prepare_new_file({source_fd_, source_directory_, name}, target_, name, &cancelled_);
  } catch (...) {
    PreparedCopy failed;
    failed.code = host::dos_error_from_errno(ENOMEM);
    return failed;
  }
}

// A caller that had to wait is woken when half the slots are ready, or all that are left:
// while it is the faster side it then names files in runs, and a wake-up a file would cost
// more calls than the copy saves; the workers go on meanwhile, so nothing is slower.
bool CopyPipeline::enough_ready() const {
  const std::size_t wanted = std::min(kDepth / 2, jobs_.size() - taken_);
  std::size_t ready = 0;
  while (ready < wanted && slots_[(taken_ + ready) % kDepth].ready) ++ready;
  return ready == wanted;
}

// The next job, once it is at most kDepth ahead of the caller; false when there is none or
// the pipeline stops.
bool CopyPipeline::claim(std::size_t& job) {
  std::unique_lock lock(mutex_);
  while (!cancelled_ && claimed_ < jobs_.size() && claimed_ >= taken_ + kDepth) {
    ++waiting_workers_;
    room_.wait(lock);
    --waiting_workers_;
  }
  if (cancelled_ || claimed_ == jobs_.size()) return false;
  job = claimed_++;
  return true;
}

bool CopyPipeline::is_next(std::size_t index) const {
  return running() && taken_ < jobs_.size() && jobs_[taken_] == index;
}

std::optional<PreparedCopy> CopyPipeline::take() {
  std::unique_lock lock(mutex_);
  Slot& slot = slots_[taken_ % kDepth];
  while (!slot.ready) {
    if (interrupt_pending()) return std::nullopt;
    caller_waiting_ = true;
    ready_.wait_for(lock, kInterruptPoll);
    caller_waiting_ = false;
  }
  PreparedCopy made = std::move(slot.copy);
  slot.ready = false;
  ++taken_;
  // Waiting workers are woken when half the slots are free, not at each one (see
  // enough_ready).
  if (waiting_workers_ > 0 && claimed_ - taken_ <= kDepth / 2) room_.notify_all();
  return made;
}

}  // namespace interpreter
