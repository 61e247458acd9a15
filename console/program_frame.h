// The frame around both programs: start, command tail, the one way to end and the one way to
// fail. Ending is an exception that unwinds to run_program, the single exit path, which
// closes files and gives the terminal back whatever the way out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/error_codes.h"
#include "text/charset.h"

namespace console {

// Names the call site of an operation that can fail. Each program lists its own values in
// one header, each positive and used once.
struct ProgramCounter {
  std::uint32_t value;
};

// For each program's list of call sites: every number positive and none used twice.
template <std::size_t N>
consteval bool distinct_and_positive(const std::array<ProgramCounter, N>& sites) {
  for (std::size_t i = 0; i < N; ++i) {
    if (sites[i].value == 0) return false;
    for (std::size_t j = i + 1; j < N; ++j) {
      if (sites[i].value == sites[j].value) return false;
    }
  }
  return true;
}

// Thrown by runtime_error; the frame writes the report and exits with the code.
struct RuntimeError {
  host::DosError code;
  ProgramCounter pc;
};

// Thrown by end_program and by a Ctrl-Break acted upon.
struct ProgramEnd {};

[[noreturn]] void runtime_error(host::DosError code, ProgramCounter pc);
[[noreturn]] void end_program();

// The text of the run-time error report: "Error 75 at pgm-ctr: 12"; no location for codes
// 241-255 or a zero program counter.
std::string runtime_error_report(host::DosError code, ProgramCounter pc);

// The command tail built from the arguments as the PC kept it: joined with single blanks,
// decoded from `charset` (the locale's set) into code page 437, at most 127 bytes, leading
// blanks removed (a tab stays).
std::string command_tail_from(int argc, const char* const* argv, const host::Charset& charset);
// The same in the locale's set, which is built only for a tail that is not printable ASCII:
// printable ASCII is itself in every set, and the start-up builds the set while the
// terminal's answers travel.
std::string command_tail_from(int argc, const char* const* argv);

}  // namespace console
