// The text console: a 25-row grid of cells that the programs write into and a keyboard
// line editor. The grid rules live here; the host only shows what the grid holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/program_frame.h"
#include "host/console_device.h"
#include "host/screen_grid.h"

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

// Kept by the line editor between calls of prompted_input.
struct LineInputState {
  std::string typed_line;  // at most kMaxTypedLine bytes
  std::size_t scan_position = 0;
};

inline constexpr std::size_t kMaxTypedLine = 255;

// CGASNOWCHK: an environment entry that starts with the name followed by "=" or a blank;
// "Y"/"T" turn waiting on, "N"/"F" off, anything else (or no entry) leaves it off.
bool retrace_sync_from_environment(const char* const* environment);

class TextConsole {
 public:
  TextConsole(host::ConsoleDevice& device, bool retrace_sync);

  void set_foreground(int colour, ProgramCounter pc);
  void clear_screen();
  void locate(int row, int column, ProgramCounter pc);
  void print_text(std::string_view text);
  void end_line();
  void beep();
  void check_break();
  void raw_write(std::string_view text);
  void scroll_window();
  std::string prompted_input(std::string_view prompt, bool question_mark);

  // A child wrote on the terminal: what the program wrote before counts as not written,
  // so the child's output shows until the program writes there again.
  void yield_screen_to_child_output();

  // The run-time error report: light grey, on a new line, no line end.
  void write_error_report(std::string_view report);

  const ConsoleState& state() const { return state_; }
  const LineInputState& line_input() const { return line_; }

 private:
  void put_byte(std::uint8_t byte, bool more_follow);
  void scroll_model();
  void new_line();
  void step_back();
  void erase_last_typed();
  void read_line();
  std::string take_string_item();
  void present();

  host::ConsoleDevice& device_;
  ConsoleState state_;
  LineInputState line_;
  int scrolls_since_present_ = 0;
};

}  // namespace console
