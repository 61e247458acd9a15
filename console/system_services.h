// Files, clock, directories and processes: the operations through which both programs reach
// the disk, the date and the command interpreter. Every failure ends the program through
// runtime_error with the call site's program counter; no operation returns a status. Each
// job lives in its own file; this is the front the programs call.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "console/child_process.h"
#include "console/output_files.h"
#include "console/pc_clock.h"
#include "console/program_frame.h"
#include "files/dos_names.h"

namespace console {

struct SystemServicesOptions {
  TerminalHandover* terminal = nullptr;  // may stay null (no terminal to hand over)
  host::EnvLookup environment = host::process_environment();
  std::function<CalendarDate()> today = local_date;
  Sleeper sleep = sleep_through_signals;
  // Where the project's interpreter `gzcommand` lies when COMSPEC is unset; empty means
  // the folder of the running program.
  std::string interpreter_dir;
};

class SystemServices {
 public:
  explicit SystemServices(SystemServicesOptions options = {});
  SystemServices(const SystemServices&) = delete;
  SystemServices& operator=(const SystemServices&) = delete;

  // Output text files. A disk file is written beside its target under a hidden temporary
  // name and put in place by close_file; a device is written in place. Files still open
  // when the services end are discarded as after a failure.
  void open_output(const std::string& name, int file_number, ProgramCounter pc,
                   OutputUse use = OutputUse::text);
  void file_print(int file_number, const std::string& text, ProgramCounter pc);
  void file_next_zone(int file_number, ProgramCounter pc);
  void file_end_line(int file_number, ProgramCounter pc);
  // The file that the name now holds (a disk file), for run_shell to check.
  std::optional<host::PlacedFile> close_file(int file_number, ProgramCounter pc);

  // MM-DD-YYYY.
  std::string date_text(ProgramCounter pc);
  // The host path of the current directory.
  std::string current_directory(ProgramCounter pc);
  void make_directory(const std::string& path, ProgramCounter pc);
  // Runs the interpreter with "/C" and the command; its exit status other than 0 raises
  // that code, a death by signal N raises 128 + N. With `batch`, the batch file that the
  // command runs: it must still be under its name (75 otherwise), and the interpreter is
  // told which file it is, so that it runs no other one put there meanwhile.
  void run_shell(const std::string& command, ProgramCounter pc,
                 const host::PlacedFile* batch = nullptr);
  void delete_files(const std::string& pattern, ProgramCounter pc);
  void delay_seconds(double seconds, ProgramCounter pc);

  // For end_program: closes every open file. After a failure (a run-time error) the
  // temporary files are removed and the earlier files stay whole; otherwise each file is
  // closed as close_file does, with failures ignored. Never throws.
  void close_all(bool after_failure) noexcept;

 private:
  SystemServicesOptions options_;
  OutputFiles files_;
};

}  // namespace console
