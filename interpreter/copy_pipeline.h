// New files of one COPY made ahead of their turn: worker threads open each source, fill an
// unnamed file with its data, bits and times, and hand it over in order; the caller prints
// each name and gives the file its name. A file made ahead but not yet named has no name to
// leave behind, so a kill still leaves no part file under a real name, and names appear
// and are printed in the order of a copy one by one.
#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "files/file_replace.h"
#include "files/name_lookup.h"
#include "interpreter/file_copy.h"

namespace interpreter {

// The positions in `names` of the files that a copy into the directory listed by `target`
// creates: names that the listing lacks in any letter case, each only at its first
// spelling (a later spelling of the same name finds the copy just made). Where the listing
// could not be read, none.
std::vector<std::size_t> new_files_in(const host::DirectoryNames& target,
                                      const std::vector<std::string>& names);

class CopyPipeline {
 public:
  // Prepares `names[jobs[0]]`, `names[jobs[1]]`, ... of the source directory (`source_fd`,
  // or AT_FDCWD with the path `source_directory`) as new files of `target`. The arguments
  // must outlive the pipeline. Starts no thread for a few files; see running().
  CopyPipeline(const std::vector<std::string>& names, std::vector<std::size_t> jobs, int source_fd,
               const std::string& source_directory, const host::TargetDirectory& target);
  // Stops the workers; every file made but not taken is discarded (closed, which frees it).
  ~CopyPipeline();
  CopyPipeline(const CopyPipeline&) = delete;
  CopyPipeline& operator=(const CopyPipeline&) = delete;

  // At least one worker runs: else the caller copies every file itself.
  bool running() const { return workers_ > 0; }
  // Whether `index` of `names` is the next file that take() hands over.
  bool is_next(std::size_t index) const;
  // The next job's prepared file, waiting for it; nothing when an interrupt arrived first.
  std::optional<PreparedCopy> take();

 private:
  static constexpr std::size_t kDepth = 16;  // files made ahead at most
  static constexpr int kMaxWorkers = 2;

  struct Slot {
    PreparedCopy copy;
    bool ready = false;
  };

  static void* work(void* pipeline);
  void run_worker();
  PreparedCopy prepare(const std::string& name) noexcept;
  bool claim(std::size_t& job);
  bool enough_ready() const;
  void start_worker();

  const std::vector<std::string>& names_;
  const std::vector<std::size_t> jobs_;
  const int source_fd_;
  const std::string& source_directory_;
  const host::TargetDirectory& target_;

  std::mutex mutex_;
  std::condition_variable ready_;  // a slot was filled while the caller waited
  std::condition_variable room_;   // slots were emptied while workers waited
  std::array<Slot, kDepth> slots_;
  std::size_t claimed_ = 0;  // jobs that workers have taken up
  std::size_t taken_ = 0;    // jobs handed to the caller
  int waiting_workers_ = 0;
  bool caller_waiting_ = false;
  std::atomic<bool> cancelled_ = false;  // the pipeline stops; copies under way read it too
  struct Worker {
    pthread_t thread;
    void* stack;
  };
  std::array<Worker, kMaxWorkers> threads_{};
  int workers_ = 0;
};

}  // namespace interpreter
