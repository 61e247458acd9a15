// Files, clock, directories and processes: the operations through which both programs reach
// the disk, the date and the command interpreter. Every failure ends the program through
// runtime_error with the call site's program counter; no operation returns a status.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "console/program_frame.h"
#include "host/dos_names.h"

namespace console {

// Lets the console give the terminal to a child and take it back afterwards.
struct TerminalHandover {
  virtual ~TerminalHandover() = default;
  virtual void hand_over() = 0;
  virtual void take_back() = 0;
};

struct CalendarDate {
  int year;
  int month;  // 1-12
  int day;    // 1-31
};

// The local date from the host clock.
CalendarDate local_date();

// Sleeps for the whole duration; a signal that wakes it sends it back to sleep for the rest.
void sleep_through_signals(std::chrono::nanoseconds duration);

// The 18.2 Hz PC timer ticks that delay_seconds waits: seconds x 1193180/65536, rounded
// half to even. `seconds` must lie in 0..86400.
std::uint32_t delay_ticks(double seconds);

// The length of `ticks` PC timer ticks (65536/1193180 s each).
std::chrono::nanoseconds ticks_duration(std::uint32_t ticks);

// A file-size limit must show as a full disk (a short write, EFBIG), not kill the program.
// The SystemServices constructor calls it; idempotent.
void ignore_file_size_signal();

struct SystemServicesOptions {
  TerminalHandover* terminal = nullptr;  // may stay null (no terminal to hand over)
  host::EnvLookup environment = host::process_environment();
  std::function<CalendarDate()> today = local_date;
  std::function<void(std::chrono::nanoseconds)> sleep = sleep_through_signals;
  // Where the project's interpreter `gzcommand` lies when COMSPEC is unset; empty means
  // the folder of the running program.
  std::string interpreter_dir;
};

class SystemServices {
 public:
  explicit SystemServices(SystemServicesOptions options = {});
  // Files still open are discarded as after a failure: no half-written file is put in place.
  ~SystemServices();
  SystemServices(const SystemServices&) = delete;
  SystemServices& operator=(const SystemServices&) = delete;

  // Output text files. A disk file is written beside its target under a hidden temporary
  // name and put in place by close_file; a device is written in place.
  void open_output(const std::string& name, int file_number, ProgramCounter pc);
  void file_print(int file_number, const std::string& text, ProgramCounter pc);
  void file_next_zone(int file_number, ProgramCounter pc);
  void file_end_line(int file_number, ProgramCounter pc);
  void close_file(int file_number, ProgramCounter pc);

  // MM-DD-YYYY.
  std::string date_text(ProgramCounter pc);
  // The host path of the current directory.
  std::string current_directory(ProgramCounter pc);
  void make_directory(const std::string& path, ProgramCounter pc);
  // Runs the interpreter with "/C" and the command; its exit status other than 0 raises
  // that code, a death by signal N raises 128 + N.
  void run_shell(const std::string& command, ProgramCounter pc);
  void delete_files(const std::string& pattern, ProgramCounter pc);
  void delay_seconds(double seconds, ProgramCounter pc);

  // For end_program: closes every open file. After a failure (a run-time error) the
  // temporary files are removed and the earlier files stay whole; otherwise each file is
  // closed as close_file does, with failures ignored. Never throws.
  void close_all(bool after_failure) noexcept;

 private:
  struct OpenFile {
    int fd = -1;
    bool device = false;
    std::string target;     // the file put in place at close; empty when written in place
    std::string temporary;  // the hidden file being written
    bool write_failed = false;
    std::uint16_t column = 0;
  };

  // Both return 0 or the run-time error code.
  static int open_file(const std::string& host_path, OpenFile& file);
  static int finish(OpenFile& file, bool keep);
  OpenFile& open_entry(int file_number, ProgramCounter pc);
  void write_bytes(OpenFile& file, const char* data, std::size_t size, ProgramCounter pc);
  std::string interpreter_path() const;

  SystemServicesOptions options_;
  std::map<int, OpenFile> files_;
};

}  // namespace console
