/*
 * Keeps open output files in a map by number, from open_output through the printing calls to a
 * commit or a discard. Printing finds the entry with open_entry and writes through write_bytes,
 * which tracks the column and remembers a failed write. Both ways of closing go through finish,
 * which reads that mark.
 */
#include "console/output_files.h"

#include "files/error_codes.h"
#include "text/charset.h"

namespace console {
namespace {

namespace code = host::dos_error;

constexpr std::size_t kNameLimit = 255;
constexpr int kZoneWidth = 14;

}  // namespace

host::DosError write_text_file(const std::string& host_path, std::string_view bytes) {
  host::ignore_file_size_signal();
  host::FileReplacement output;
  host::DosError error = output.open(host_path, host::ReplaceOptions::text_file());
  if (error == 0) error = output.write(bytes.data(), bytes.size());
  return error != 0 ? error : output.commit();  // not committed: discarded
}

void OutputFiles::open_output(const std::string& name, int file_number, ProgramCounter pc,
                              OutputUse use) {
  const std::string prepared = host::dos_upper(name.substr(0, kNameLimit));
  if (prepared.empty() || host::has_wildcards(prepared)) runtime_error(code::kBadFileName, pc);
  if (files_.count(file_number) != 0) runtime_error(code::kFileAlreadyOpen, pc);
  const host::ResolvedPath where = host::resolve_dos_path(prepared, environment_);
  if (where.error != 0) runtime_error(where.error, pc);
  if (where.ambiguous) runtime_error(code::kPathFileAccess, pc);
  OpenFile file;
  const host::DosError error = file.output.open(
      where.host_path, use == OutputUse::batch_file ? host::ReplaceOptions::file_to_run()
                                                    : host::ReplaceOptions::text_file());
  if (error != 0) runtime_error(error, pc);
  // Entered only after a successful open, so a failed one leaves the number free.
  files_.emplace(file_number, std::move(file));
}

OutputFiles::OpenFile& OutputFiles::open_entry(int file_number, ProgramCounter pc) {
  const auto found = files_.find(file_number);
  if (found == files_.end()) runtime_error(code::kFileNotOpen, pc);
  return found->second;
}

void OutputFiles::write_bytes(OpenFile& file, const char* data, std::size_t size,
                              ProgramCounter pc) {
  if (size == 0) return;
  if (const host::DosError error = file.output.write(data, size)) {
    // Set before runtime_error leaves by exception, so that a later close discards the incomplete
    // file.
    file.write_failed = true;
    runtime_error(error, pc);
  }
  // Counts bytes, including line breaks inside printed text; only file_end_line returns it to 0.
  // In 16 bits, 65535 plus 1 wraps to 0.
  file.column = static_cast<std::uint16_t>(file.column + size);
}

void OutputFiles::file_print(int file_number, const std::string& text, ProgramCounter pc) {
  OpenFile& file = open_entry(file_number, pc);
  write_bytes(file, text.data(), text.size(), pc);
}

void OutputFiles::file_next_zone(int file_number, ProgramCounter pc) {
  OpenFile& file = open_entry(file_number, pc);
  // Always 1 to 14 blanks: column 5 gets 9, while column 14 already starts a zone and gets a full
  // 14.
  const std::string blanks(static_cast<std::size_t>(kZoneWidth - file.column % kZoneWidth), ' ');
  write_bytes(file, blanks.data(), blanks.size(), pc);
}

void OutputFiles::file_end_line(int file_number, ProgramCounter pc) {
  OpenFile& file = open_entry(file_number, pc);
  write_bytes(file, "\r\n", 2, pc);
  file.column = 0;
}

std::optional<host::PlacedFile> OutputFiles::close_file(int file_number, ProgramCounter pc) {
  const auto found = files_.find(file_number);
  if (found == files_.end()) return std::nullopt;
  // Taken out of the map before finishing, so the number is free again even when the commit fails
  // and raises an error.
  OpenFile file = std::move(found->second);
  files_.erase(found);
  host::PlacedFile placed;
  const host::DosError error = finish(file, true, &placed);
  if (error != 0) runtime_error(error, pc);
  // Also the result after an earlier failed write: finish discards the file and reports no second
  // error.
  if (placed.path.empty()) return std::nullopt;
  return placed;
}

// A file is put in place only after complete writes.
host::DosError OutputFiles::finish(OpenFile& file, bool keep, host::PlacedFile* placed) {
  if (!keep || file.write_failed) {
    file.output.discard();
    return code::kNone;
  }
  return file.output.commit(placed);
}

void OutputFiles::close_all(bool after_failure) noexcept {
  // A file with a failed write is discarded here even when after_failure is false.
  for (auto& [number, file] : files_) finish(file, !after_failure);
  files_.clear();
}

}  // namespace console
