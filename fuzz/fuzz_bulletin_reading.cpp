// The bulletin's read-back on any bytes. Checked: a file is either refused, with a reason,
// or read; what is read, written again by the layout, is the file byte for byte, and its
// fields hold what a bulletin may hold (no control byte, a name that starts with no blank,
// lines of at most 255 bytes).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "board/bulletin_layout.h"
#include "board/bulletin_reading.h"
#include "board/display_codes.h"
#include "fuzz/terminal_model.h"

namespace {

using fuzzing::require;

void require_text_line(std::string_view text) {
  require(text.size() <= board::kMaxTextLine, "a line longer than a bulletin holds");
  for (const char c : text) {
    require(!board::is_control_byte(static_cast<std::uint8_t>(c)), "a control byte read");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const board::BulletinReading reading = board::read_bulletin(input);
  if (!reading.bulletin) {
    require(!reading.problem.empty(), "refused without a reason");
    return 0;
  }
  require(reading.problem.empty(), "read, with a problem");
  const board::Bulletin& bulletin = *reading.bulletin;
  require(!board::board_name_problem(bulletin.board_name), "a board name no command line gives");
  require_text_line(bulletin.text.heading);
  for (const auto& line : bulletin.text.body_lines) require_text_line(line);
  const std::string again = board::bulletin_file(
      board::bulletin_lines(bulletin.board_name, bulletin.text, bulletin.date));
  require(again == input, "read back, the bulletin writes other bytes");
  return 0;
}
