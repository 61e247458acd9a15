#include "console/line_editor.h"

#include <cstdint>

#include "console/text_console.h"
#include "terminal/keys.h"

namespace console {
namespace {

bool is_item_blank(char byte) {
  return byte == ' ' || byte == '\t' || byte == host::key::kLineFeed;
}

bool is_lacking_character(const host::KeyStroke& key) {
  return key.character == host::key::kNone && key.scan == host::scan::kLackingCharacter;
}

bool is_erase_key(const host::KeyStroke& key) {
  return key.character == host::key::kBackspace ||
         (key.character == host::key::kNone && key.scan == host::scan::kLeft);
}

}  // namespace

std::string LineEditor::prompted_input(std::string_view prompt, bool question_mark) {
  console_.raw_write(prompt);
  if (question_mark) {
    console_.raw_write("?");
    console_.raw_write(" ");
  }
  read_line();
  console_.end_line();
  return take_string_item();
}

// What the keys did is shown once no more keys wait, so a paste is echoed in a few writes.
void LineEditor::read_line() {
  line_.typed_line.clear();
  console_.set_cursor_visible(true);
  console_.present();
  bool shown = true;
  for (;;) {
    if (!shown && !console_.key_waiting()) {
      console_.present();
      shown = true;
    }
    console_.check_break();
    // Text already read is taken as a run; on a full line it is dropped, as each key is.
    const std::size_t room = kMaxTypedLine - line_.typed_line.size();
    if (const std::string text = console_.take_text(room > 0 ? room : SIZE_MAX); !text.empty()) {
      if (room == 0) continue;
      for (const char byte : text) {
        line_.typed_line.push_back(byte);
        console_.echo_byte(static_cast<std::uint8_t>(byte));
      }
      shown = false;
      continue;
    }
    const std::optional<host::KeyStroke> key = console_.wait_key();
    if (!key) continue;
    if (key->character == host::key::kEnter) break;
    if (is_lacking_character(*key)) {
      console_.beep();  // a character the code page lacks is not taken
      continue;
    }
    if (is_erase_key(*key)) {
      if (line_.typed_line.empty()) continue;
      erase_last_typed();
    } else if (key->character == host::key::kEsc) {
      if (line_.typed_line.empty()) continue;
      while (!line_.typed_line.empty()) erase_last_typed();
    } else if (line_.typed_line.size() < kMaxTypedLine) {
      line_.typed_line.push_back(static_cast<char>(key->character));
      console_.echo_byte(key->character);
    } else {
      continue;  // the line is full: the key is dropped without a sound
    }
    shown = false;
  }
  console_.set_cursor_visible(false);
  line_.scan_position = 0;
}

void LineEditor::erase_last_typed() {
  line_.typed_line.pop_back();
  console_.step_back();
  console_.echo_byte(' ');
  console_.step_back();
}

// One answer from the typed line: a quoted text, or everything up to the first comma.
std::string LineEditor::take_string_item() {
  const std::string& line = line_.typed_line;
  std::size_t& position = line_.scan_position;
  while (position < line.size() && is_item_blank(line[position])) ++position;
  if (position >= line.size()) return {};
  std::string answer;
  if (line[position] == '"') {
    const std::size_t close = line.find('"', position + 1);
    const std::size_t end = close == std::string::npos ? line.size() : close;
    answer = line.substr(position + 1, end - position - 1);
    position = close == std::string::npos ? line.size() : close + 1;
    while (position < line.size() && is_item_blank(line[position])) ++position;
  } else {
    const std::size_t comma = line.find(',', position);
    const std::size_t end = comma == std::string::npos ? line.size() : comma;
    answer = line.substr(position, end - position);
    position = end;
  }
  if (position < line.size() && line[position] == ',') ++position;
  return answer;
}

}  // namespace console
