#include "console/text_console.h"

#include <algorithm>
#include <cstring>

#include "terminal/signals.h"

namespace console {

namespace {

constexpr int kLastScrollRow = host::kScrollRows;

}  // namespace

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
  if (colour < 0 || colour > 31) runtime_error(host::dos_error::kIllegalCall, pc);
  const int foreground = colour < 16 ? colour : (colour - 16) + 0x80;
  state_.attribute = static_cast<std::uint8_t>((state_.attribute & 0x70) | foreground);
}

void TextConsole::clear_screen() {
  auto& rows = state_.grid.rows;
  rows.front().fill(host::Cell{' ', state_.attribute, true});
  std::fill(rows.begin() + 1, rows.end(), rows.front());  // whole rows: a copy each
  state_.cursor_row = 1;
  state_.cursor_column = 1;
  present();
}

void TextConsole::locate(int row, int column, ProgramCounter pc) {
  if (row < 1 || row > host::kGridRows || column < 1 || column > state_.width) {
    runtime_error(host::dos_error::kIllegalCall, pc);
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

void TextConsole::place_cursor_after_child(int row, int column) {
  state_.cursor_row = std::clamp(row, 1, host::kGridRows);
  state_.cursor_column = std::clamp(column, 1, state_.width);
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
  std::move(rows.begin() + 1, rows.begin() + kLastScrollRow, rows.begin());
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

// The cursor moves one cell back, across a row end if need be; a pending wrap scrolls first.
void TextConsole::step_back() {
  if (state_.cursor_column == 0) scroll_model();
  if (state_.cursor_row == 1 && state_.cursor_column == 1) return;
  if (--state_.cursor_column == 0) {
    state_.cursor_column = state_.width;
    --state_.cursor_row;
  }
}

}  // namespace console
