// Where the grid lies: at start the terminal is asked for its cursor (and, in the same
// round trip, for the modes the run changes and the cursor's colour), and after a child
// has had the terminal it is asked again. The placing itself is pure.
//   CSI 6 n   cursor position query, answered CSI row ; column R
// The other questions are those of private_modes.h and terminal_output.h.
#pragma once

#include <optional>
#include <string_view>

#include "terminal/console_device.h"
#include "terminal/input_pump.h"
#include "terminal/terminal_output.h"

namespace host {

// A place on the grid, 1-based.
struct GridPosition {
  int row = 1;
  int column = 1;
};

struct StartPlace {
  int top = 1;  // the terminal row of grid row 1
  Geometry geometry{};
};

// The grid's place at start: the 25 rows ending at the cursor's row (or the top 25); no
// answer takes the cursor to stand on the last row, column 1.
StartPlace place_at_start(const std::optional<CursorReport>& cursor, TerminalSize size);

struct ChildPlace {
  int top = 1;
  GridPosition cursor;
  bool new_line = false;  // the terminal goes to a fresh line first
};

// After a child, with the grid on `top`: it moves down to hold the cursor where the child
// wrote below it, as at start, and a line left unfinished on its last row goes on a
// fresh line.
ChildPlace place_after_child(CursorReport cursor, TerminalSize size, int top, int width);

// Asks the questions in one write, with `enter` after them, and waits for the cursor's
// answer; keys already waiting are typeahead or a paste, and the answers would come
// behind them, so then nothing is asked. `colour_query` may be empty.
std::optional<CursorReport> ask_at_start(Tty& tty, InputPump& input, std::string_view enter,
                                         std::string_view colour_query,
                                         InputPump::Clock::time_point now);

// ask_at_start in its two steps, so that the program can set itself up while the answers
// travel: the write (false: keys were waiting, and only `enter` went), then the wait, with
// what was asked and the time it was asked at.
bool send_start_questions(Tty& tty, std::string_view enter, std::string_view colour_query);
std::optional<CursorReport> await_start_answers(InputPump& input, bool colour_asked,
                                                InputPump::Clock::time_point asked_at);

// Asks where a child left the cursor. Not asked of a terminal that never answered, nor past
// keys typed meanwhile (they would have to be read, and given back, to reach the answer).
std::optional<CursorReport> ask_after_child(Tty& tty, InputPump& input,
                                            InputPump::Clock::time_point now);

}  // namespace host
