// Output text files by file number: a disk file is written beside its target under a hidden
// temporary name and put in place at close; a device is written in place. Operations return
// through runtime_error with the call site's program counter.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "console/program_frame.h"
#include "files/dos_names.h"
#include "files/file_replace.h"

namespace console {

// What an output file is for, which decides how it may be written.
enum class OutputUse {
  text,        // the bulletin: replaces what stands under the name, a device in place
  batch_file,  // a batch file to run: always a new regular file of this user (see below)
};

// Writes `bytes` as the file at `host_path` the way a text file such as the bulletin is
// written (host::ReplaceOptions::text_file()): put in place only when complete, with the
// replaced file's owner and bits. 0 or the run-time error code; gzwrite writes its bulletin so.
host::DosError write_text_file(const std::string& host_path, std::string_view bytes);

class OutputFiles {
 public:
  explicit OutputFiles(host::EnvLookup environment) : environment_(std::move(environment)) {}
  // Files still open are discarded as after a failure: no half-written file is put in place.
  ~OutputFiles() { close_all(true); }
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // A batch file is never written into a device, a FIFO, a link or another user's file
  // (75); it is made new, mode 0644 less the umask, so nobody else can change it.
  void open_output(const std::string& name, int file_number, ProgramCounter pc,
                   OutputUse use = OutputUse::text);
  void file_print(int file_number, const std::string& text, ProgramCounter pc);
  void file_next_zone(int file_number, ProgramCounter pc);
  void file_end_line(int file_number, ProgramCounter pc);
  // The file that the name now holds, for a disk file; nullopt for a device or a number
  // that is not open.
  std::optional<host::PlacedFile> close_file(int file_number, ProgramCounter pc);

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
  static host::DosError finish(OpenFile& file, bool keep, host::PlacedFile* placed = nullptr);
  OpenFile& open_entry(int file_number, ProgramCounter pc);
  void write_bytes(OpenFile& file, const char* data, std::size_t size, ProgramCounter pc);

  host::EnvLookup environment_;
  std::map<int, OpenFile> files_;
};

}  // namespace console
