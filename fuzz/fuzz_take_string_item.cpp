// Typed lines through prompted_input, one answer a line, each held to the item rule: a part
// of the typed line, at most 255 bytes, no leading blank, tab or line feed and no comma unless
// quoted, no quote inside a quoted answer, and the answer the rule itself gives.
//
// Input: one byte of start geometry, then keys: each byte is typed as its character, 13 ends
// the line (so 8 and 27 edit it, as on the keyboard); 00 types the extended key whose scan
// code is the next byte (00 4B is Left arrow, 00 48 Up).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/program_frame.h"
#include "console/text_console.h"
#include "fuzz/line_model.h"
#include "fuzz/terminal_model.h"
#include "terminal/console_device.h"
#include "terminal/signals.h"

namespace {

using fuzzing::require;

// The input's keys in order: a byte is a character; 00 and the next byte an extended key.
class KeyScript {
 public:
  explicit KeyScript(std::string_view keys) : keys_(keys) {}
  bool empty() const { return keys_.empty(); }
  void clear() { keys_ = {}; }
  host::KeyStroke next() {
    host::KeyStroke key{take(), 0};
    if (key.character == 0) key.scan = take();
    return key;
  }

 private:
  std::uint8_t take() {
    if (keys_.empty()) return 0;
    const auto byte = static_cast<std::uint8_t>(keys_.front());
    keys_.remove_prefix(1);
    return byte;
  }
  std::string_view keys_;
};

class TypingDevice final : public host::ConsoleDevice {
 public:
  TypingDevice(std::string_view keys, host::Geometry geometry) : keys_(keys), geometry_(geometry) {}

  host::Geometry geometry() const override { return geometry_; }
  void present(const host::Frame&) override {}
  void bell() override {}
  void discard_keys() override { keys_.clear(); }

  // Keys run out: the run ends as on Ctrl-Break.
  std::optional<host::KeyStroke> wait_key() override {
    if (keys_.empty()) {
      host::request_break();
      return std::nullopt;
    }
    return keys_.next();
  }

 private:
  KeyScript keys_;
  host::Geometry geometry_;
};

// What the typed line makes of the keys up to each Enter.
class LineModel {
 public:
  explicit LineModel(std::string_view keys) : keys_(keys) {}
  std::string next_line() {
    std::string line;
    while (!keys_.empty()) {
      const host::KeyStroke key = keys_.next();
      if (key.character == 13) break;
      fuzzing::apply_key(line, key);
    }
    return line;
  }

 private:
  KeyScript keys_;
};

void check_answer(const std::string& answer, const std::string& typed) {
  require(answer.size() <= console::kMaxTypedLine, "an answer past 255 bytes");
  require(typed.find(answer) != std::string::npos, "an answer that is not part of the line");
  const std::size_t start = typed.find_first_not_of(" \t\n");
  const bool quoted = start != std::string::npos && typed[start] == '"';
  if (quoted) {
    require(answer.find('"') == std::string::npos, "a quoted answer holding a quote");
  } else {
    require(answer.empty() || !fuzzing::is_item_blank(answer.front()), "a leading blank");
    require(answer.find(',') == std::string::npos, "an unquoted answer holding a comma");
  }
  require(answer == fuzzing::reference_item(typed), "the answer breaks the item rule");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  host::take_break_request();
  const int width = (data[0] & 1) ? 40 : host::kMaxColumns;
  const int row = 1 + (data[0] >> 1) % host::kGridRows;
  const std::string_view keys(reinterpret_cast<const char*>(data) + 1, size - 1);
  TypingDevice device(keys, {width, row, 1});
  LineModel model(keys);
  try {
    console::TextConsole console(device, false);
    for (;;) {
      const std::string answer = console.prompted_input("?", (data[0] & 0x80) != 0);
      const std::string& typed = console.line_input().typed_line;
      require(typed == model.next_line(), "the typed line is not what the keys made");
      check_answer(answer, typed);
    }
  } catch (const console::ProgramEnd&) {
    // The keys ran out.
  }
  return 0;
}
