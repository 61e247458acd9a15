#include "console/program_frame.h"

#include <algorithm>
#include <string_view>

namespace console {

namespace {

constexpr std::size_t kMaxCommandTail = 127;
constexpr int kFirstFatalCode = 241;

// A number as the PC's BASIC printed it: a sign place (a blank for 0 and up), then digits.
std::string basic_number(long long value) {
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value);
}

}  // namespace

void runtime_error(host::DosError code, ProgramCounter pc) {
  throw RuntimeError{code, pc};
}

void end_program() {
  throw ProgramEnd{};
}

std::string runtime_error_report(host::DosError code, ProgramCounter pc) {
  std::string report = "Error" + basic_number(code);
  if (code < kFirstFatalCode && pc.value != 0) report += " at pgm-ctr:" + basic_number(pc.value);
  return report;
}

namespace {

std::string joined_arguments(int argc, const char* const* argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  return joined;
}

// Cut to the limit after decoding, so that it counts code page bytes and splits no
// character; leading blanks removed.
std::string command_tail_of(std::string tail) {
  if (tail.size() > kMaxCommandTail) tail.resize(kMaxCommandTail);
  tail.erase(0, tail.find_first_not_of(' ') == std::string::npos ? tail.size()
                                                                 : tail.find_first_not_of(' '));
  return tail;
}

}  // namespace

std::string command_tail_from(int argc, const char* const* argv, const host::Charset& charset) {
  return command_tail_of(charset.to_code_page(joined_arguments(argc, argv)));
}

std::string command_tail_from(int argc, const char* const* argv) {
  std::string joined = joined_arguments(argc, argv);
  const bool printable_ascii =
      std::all_of(joined.begin(), joined.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  if (!printable_ascii) joined = host::locale_charset().to_code_page(joined);
  return command_tail_of(std::move(joined));
}

}  // namespace console
