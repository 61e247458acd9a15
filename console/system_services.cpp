/*
 * Forwards file, date, directory, process and delay requests to the code that carries them out,
 * adding the environment, clock, sleeper or terminal held in options_. Output calls go to the one
 * files_ object, where the file number links open, print and close.
 */
#include "console/system_services.h"

#include "console/directories.h"

namespace console {

// options_ is declared before files_, so it is initialised first; files_ must read the member, as
// the parameter has been moved from by then.
SystemServices::SystemServices(SystemServicesOptions options)
    : options_(std::move(options)), files_(options_.environment) {
  host::ignore_file_size_signal();
}

void SystemServices::open_output(const std::string& name, int file_number, ProgramCounter pc,
                                 OutputUse use) {
  files_.open_output(name, file_number, pc, use);
}

void SystemServices::file_print(int file_number, const std::string& text, ProgramCounter pc) {
  files_.file_print(file_number, text, pc);
}

void SystemServices::file_next_zone(int file_number, ProgramCounter pc) {
  files_.file_next_zone(file_number, pc);
}

void SystemServices::file_end_line(int file_number, ProgramCounter pc) {
  files_.file_end_line(file_number, pc);
}

std::optional<host::PlacedFile> SystemServices::close_file(int file_number, ProgramCounter pc) {
  return files_.close_file(file_number, pc);
}

// An exception escaping from here would end the process through std::terminate, so no
// runtime_error may leave this path.
void SystemServices::close_all(bool after_failure) noexcept {
  files_.close_all(after_failure);
}

std::string SystemServices::date_text(ProgramCounter) {
  // today() is asked at each call, so no date is kept here across midnight.
  return console::date_text(options_.today());
}

std::string SystemServices::current_directory(ProgramCounter pc) {
  // Without console:: this would call the member itself, without end.
  return console::current_directory(pc);
}

void SystemServices::make_directory(const std::string& path, ProgramCounter pc) {
  console::make_directory(path, options_.environment, pc);
}

void SystemServices::run_shell(const std::string& command, ProgramCounter pc,
                               const host::PlacedFile* batch) {
  const std::string interpreter = interpreter_path(options_.environment, options_.interpreter_dir);
  console::run_shell(command, interpreter, options_.terminal, pc, batch);
}

void SystemServices::delete_files(const std::string& pattern, ProgramCounter pc) {
  console::delete_files(pattern, options_.environment, pc);
}

void SystemServices::delay_seconds(double seconds, ProgramCounter pc) {
  console::delay_seconds(seconds, options_.sleep, pc);
}

}  // namespace console
