// The text console: a 25-row grid of cells that the programs write into, with the keyboard
// line editor in front. The grid rules live here; the host only shows what the grid holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/line_editor.h"
#include "console/program_frame.h"
#include "terminal/console_device.h"
#include "terminal/screen_grid.h"

namespace console {

struct ConsoleState {
  std::uint8_t attribute = 7;  // light grey on black
  int cursor_row = 1;          // 1-25
  int cursor_column = 1;       // 1-width; 0 only on row 24, for a pending wrap
  int width = host::kMaxColumns;
  bool cursor_visible = false;
  bool retrace_sync = false;
  host::ScreenGrid grid;
};

class TextConsole {
 public:
  TextConsole(host::ConsoleDevice& device, bool retrace_sync);
  TextConsole(const TextConsole&) = delete;
  TextConsole& operator=(const TextConsole&) = delete;

  void set_foreground(int colour, ProgramCounter pc);
  void clear_screen();
  void locate(int row, int column, ProgramCounter pc);
  void print_text(std::string_view text);
  void end_line();
  void beep();
  void check_break();
  void raw_write(std::string_view text);
  void scroll_window();
  std::string prompted_input(std::string_view prompt, bool question_mark) {
    return editor_.prompted_input(prompt, question_mark);
  }
  // The program will read at least `count` more answers, this one included: what is typed
  // or pasted up to their ends is its own, and is read ahead in pieces.
  void expect_answers(int count) { device_.expect_lines(count); }

  // A child wrote on the terminal: what the program wrote before counts as not written,
  // so the child's output shows until the program writes there again.
  void yield_screen_to_child_output();
  // The child left the terminal's cursor there (grid row and column).
  void place_cursor_after_child(int row, int column);

  // The run-time error report: light grey, on a new line, no line end.
  void write_error_report(std::string_view report);

  const ConsoleState& state() const { return state_; }
  const LineInputState& line_input() const { return editor_.line_input(); }

  // For the line editor: a typed byte written at the cursor (a wrap past row 24 stays
  // pending), the cursor one cell back (across a row end if need be), the cursor shown or
  // hidden, the grid shown, and the next key.
  void echo_byte(std::uint8_t byte) { put_byte(byte, false); }
  void step_back();
  void set_cursor_visible(bool visible) { state_.cursor_visible = visible; }
  void present();
  std::optional<host::KeyStroke> wait_key() { return device_.wait_key(); }
  bool key_waiting() { return device_.key_waiting(); }
  std::string take_text(std::size_t limit) { return device_.take_text(limit); }

 private:
  void put_byte(std::uint8_t byte, bool more_follow);
  void scroll_model();
  void new_line();

  host::ConsoleDevice& device_;
  ConsoleState state_;
  LineEditor editor_{*this};
  int scrolls_since_present_ = 0;
};

}  // namespace console
