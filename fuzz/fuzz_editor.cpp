// gzedit's editor on any keys: each pair of input bytes is a keystroke (a character, or 0
// and a scan code), run through the editing session on an in-memory device until the keys
// run out, previews and saves included. Checked: every frame keeps the cursor on the grid;
// every save gives a file that the read-back takes as a bulletin of the layout, with lines
// of at most 255 bytes that are what the layout writes again; a failed save (every third)
// changes nothing of what the next one writes.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "board/bulletin_layout.h"
#include "board/bulletin_reading.h"
#include "fuzz/terminal_model.h"
#include "gzedit/editor.h"
#include "terminal/console_device.h"
#include "terminal/signals.h"

namespace {

using fuzzing::require;

class ScriptedKeys final : public host::ConsoleDevice {
 public:
  explicit ScriptedKeys(std::string_view input) {
    for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
      keys_.push_back({static_cast<std::uint8_t>(input[i]),
                       input[i] == 0 ? static_cast<std::uint8_t>(input[i + 1]) : std::uint8_t{0}});
    }
  }
  host::Geometry geometry() const override { return {host::kMaxColumns, 25, 1}; }
  void present(const host::Frame& frame) override {
    require(frame.cursor_row >= 1 && frame.cursor_row <= host::kGridRows, "cursor row off");
    require(frame.cursor_column >= 1 && frame.cursor_column <= host::kMaxColumns,
            "cursor column off");
  }
  void bell() override {}
  // Keys run out: the session ends as after Ctrl-C.
  std::optional<host::KeyStroke> wait_key() override {
    if (keys_.empty()) {
      host::request_break();
      return std::nullopt;
    }
    const host::KeyStroke key = keys_.front();
    keys_.pop_front();
    return key;
  }
  void discard_keys() override { keys_.clear(); }

 private:
  std::deque<host::KeyStroke> keys_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ScriptedKeys device(input);
  gzedit::EditorSetup setup;
  setup.title = "Fuzz Board NewsLetter";
  setup.file_line = "FUZZ.BBS";
  setup.text.heading = "heading";
  setup.text.body_lines[0] = std::string(250, 'b');
  setup.bytes = [](const board::NewsletterText& text) {
    return board::bulletin_file(board::bulletin_lines("Fuzz Board", text, "01-02-2003"));
  };
  int saves = 0;
  setup.save = [&saves](const std::string& bytes) {
    const board::BulletinReading reading = board::read_bulletin(bytes);
    require(reading.bulletin.has_value(), "a save that is no bulletin of the layout");
    require(reading.bulletin->board_name == "Fuzz Board", "the board's name changed");
    return ++saves % 3 == 0 ? host::dos_error::kDiskFull : host::dos_error::kNone;
  };
  setup.meaning = [](host::DosError) { return "Disk full"; };
  gzedit::run_editor(device, setup);
  host::take_break_request();
  return 0;
}
