#include "console/text_console.h"

#include <cstring>

#include "host/signals.h"

namespace console {

namespace {

constexpr int kLastScrollRow = host::kScrollRows;

bool is_item_blank(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n';
}

}  // namespace

bool retrace_sync_from_environment(const char* const* environment) {
  static constexpr std::string_view kName = "CGASNOWCHK";
  for (const char* const* entry = environment; entry && *entry; ++entry) {
    const std::string_view text = *entry;
    if (!text.starts_with(kName) || text.size() <= kName.size()) continue;
    const char separator = text[kName.size()];
    if (separator != '=' && separator != ' ') continue;
    // The first entry decides; a value other than these counts as not given, and this
    // host is never a snowy adapter.
    const char value = text.size() > kName.size() + 1 ? text[kName.size() + 1] : '\0';
    return value == 'Y' || value == 'y' || value == 'T' || value == 't';
  }
  return false;
}

TextConsole::TextConsole(host::ConsoleDevice& device, bool retrace_sync) : device_(device) {
  const host::Geometry geometry = device_.geometry();
  state_.width = geometry.width;
  state_.grid.width = geometry.width;
  state_.retrace_sync = retrace_sync;
  state_.cursor_row = geometry.cursor_row;
  state_.cursor_column = geometry.cursor_column;
  // Output never starts on row 25: the window scrolls and it starts on row 24.
  if (state_.cursor_row == host::kGridRows) end_line();
}

void TextConsole::set_foreground(int colour, ProgramCounter pc) {
  if (colour < 0 || colour > 31) runtime_error(5, pc);
  const int foreground = colour < 16 ? colour : (colour - 16) + 0x80;
  state_.attribute = static_cast<std::uint8_t>((state_.attribute & 0x70) | foreground);
}

void TextConsole::clear_screen() {
  for (auto& row : state_.grid.rows) row.fill(host::Cell{' ', state_.attribute, true});
  state_.cursor_row = 1;
  state_.cursor_column = 1;
  present();
}

void TextConsole::locate(int row, int column, ProgramCounter pc) {
  if (row < 1 || row > host::kGridRows || column < 1 || column > state_.width) {
    runtime_error(5, pc);
  }
  state_.cursor_row = row;
  state_.cursor_column = column;
  present();
}

void TextConsole::print_text(std::string_view text) {
  check_break();
  const int length = static_cast<int>(text.size());
  // A text that fits no more in this row but fits in a whole one starts on the next row.
  if (state_.cursor_column + length - 1 > state_.width && length <= state_.width) new_line();
  raw_write(text);
}

void TextConsole::end_line() {
  new_line();
  present();
}

void TextConsole::beep() {
  device_.bell();
}

void TextConsole::check_break() {
  if (!host::take_break_request()) return;
  device_.discard_keys();
  end_program();
}

void TextConsole::raw_write(std::string_view text) {
  if (text.empty()) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    put_byte(static_cast<std::uint8_t>(text[i]), i + 1 < text.size());
  }
  present();
}

void TextConsole::scroll_window() {
  scroll_model();
  present();
}

void TextConsole::yield_screen_to_child_output() {
  for (auto& row : state_.grid.rows) {
    for (host::Cell& cell : row) cell.written = false;
  }
}

void TextConsole::write_error_report(std::string_view report) {
  state_.attribute = 7;
  new_line();
  raw_write(report);
  present();
}

// One byte of raw_write: the cell, then the cursor, scrolling at once only when more
// bytes follow, so that a text ending in the last cell of row 24 leaves the wrap pending.
void TextConsole::put_byte(std::uint8_t byte, bool more_follow) {
  if (state_.cursor_column == 0) scroll_model();
  state_.grid.at(state_.cursor_row, state_.cursor_column) =
      host::Cell{byte, state_.attribute, true};
  if (++state_.cursor_column <= state_.width) return;
  state_.cursor_column = 1;
  if (++state_.cursor_row < host::kGridRows) return;
  state_.cursor_row = kLastScrollRow;
  if (more_follow) {
    scroll_model();
  } else {
    state_.cursor_column = 0;
  }
}

void TextConsole::scroll_model() {
  auto& rows = state_.grid.rows;
  for (int row = 1; row < kLastScrollRow; ++row) rows[row - 1] = rows[row];
  rows[kLastScrollRow - 1].fill(host::Cell{' ', state_.attribute, true});
  state_.cursor_row = kLastScrollRow;
  state_.cursor_column = 1;
  ++scrolls_since_present_;
}

void TextConsole::new_line() {
  if (state_.cursor_column == 0) scroll_model();
  state_.cursor_column = 1;
  if (++state_.cursor_row >= host::kGridRows) {
    state_.cursor_row = kLastScrollRow;
    scroll_model();
  }
}

void TextConsole::present() {
  device_.present(host::Frame{state_.grid, state_.cursor_row, state_.cursor_column,
                              state_.cursor_visible, scrolls_since_present_, state_.retrace_sync});
  scrolls_since_present_ = 0;
}

// ---- keyboard line input ----

std::string TextConsole::prompted_input(std::string_view prompt, bool question_mark) {
  raw_write(prompt);
  if (question_mark) {
    raw_write("?");
    raw_write(" ");
  }
  read_line();
  end_line();
  return take_string_item();
}

void TextConsole::read_line() {
  line_.typed_line.clear();
  state_.cursor_visible = true;
  present();
  for (;;) {
    check_break();
    const std::optional<host::KeyStroke> key = device_.wait_key();
    if (!key) continue;
    if (key->character == 13) break;
    if (key->character == 8 || (key->character == 0 && key->scan == 0x4B)) {
      if (!line_.typed_line.empty()) erase_last_typed();
    } else if (key->character == 27) {
      while (!line_.typed_line.empty()) erase_last_typed();
    } else if (line_.typed_line.size() < kMaxTypedLine) {
      line_.typed_line.push_back(static_cast<char>(key->character));
      put_byte(key->character, false);
    } else {
      continue;  // the line is full: the key is dropped without a sound
    }
    present();
  }
  state_.cursor_visible = false;
  line_.scan_position = 0;
}

// The cursor moves one cell back, across a row end if need be; a pending wrap scrolls first.
void TextConsole::step_back() {
  if (state_.cursor_column == 0) scroll_model();
  if (state_.cursor_row == 1 && state_.cursor_column == 1) return;
  if (--state_.cursor_column == 0) {
    state_.cursor_column = state_.width;
    --state_.cursor_row;
  }
}

void TextConsole::erase_last_typed() {
  line_.typed_line.pop_back();
  step_back();
  put_byte(' ', false);
  step_back();
}

// One answer from the typed line: a quoted text, or everything up to the first comma.
std::string TextConsole::take_string_item() {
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
