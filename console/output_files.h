// Output text files by file number: a disk file is written beside its target under a hidden
// temporary name and put in place at close; a device is written in place. Operations return
// through runtime_error with the call site's program counter.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "console/program_frame.h"
#include "host/dos_names.h"
#include "host/file_replace.h"

namespace console {

class OutputFiles {
 public:
  explicit OutputFiles(host::EnvLookup environment) : environment_(std::move(environment)) {}
  // Files still open are discarded as after a failure: no half-written file is put in place.
  ~OutputFiles() { close_all(true); }
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  void open_output(const std::string& name, int file_number, ProgramCounter pc);
  void file_print(int file_number, const std::string& text, ProgramCounter pc);
  void file_next_zone(int file_number, ProgramCounter pc);
  void file_end_line(int file_number, ProgramCounter pc);
  void close_file(int file_number, ProgramCounter pc);

  // Closes every open file. After a failure the temporary files are removed and the earlier
  // files stay whole; otherwise each file is closed as close_file does, with failures
  // ignored. Never throws.
  void close_all(bool after_failure) noexcept;

 private:
  struct OpenFile {
    host::FileReplacement output;
    bool write_failed = false;
    std::uint16_t column = 0;
  };

  // kNone or the run-time error code.
  static host::DosError finish(OpenFile& file, bool keep);
  OpenFile& open_entry(int file_number, ProgramCounter pc);
  void write_bytes(OpenFile& file, const char* data, std::size_t size, ProgramCounter pc);

  host::EnvLookup environment_;
  std::map<int, OpenFile> files_;
};

}  // namespace console
