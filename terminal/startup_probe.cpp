#include "terminal/startup_probe.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "terminal/private_modes.h"

// Sequences this file sends:
//   CSI ? Pn $ p   each mode's state (DECRQM), built by private_modes.h
//   OSC 12 ; ? BEL the cursor's colour, as terminal_output.h builds it (given in)
//   CSI 6 n        the cursor's position
// followed at start by the enter sequence (run_modes.h).
namespace host {

namespace {

constexpr std::string_view kCursorQuery = "\x1b[6n";
// The grid's place is decided after this wait; the answers are still awaited up to
// AwaitedReplies::kReplyLimit, and taken for answers whenever they come within it.
constexpr auto kCursorQueryTimeout = std::chrono::milliseconds(500);

}  // namespace

StartPlace place_at_start(const std::optional<CursorReport>& cursor, TerminalSize size) {
  const int row = cursor ? std::clamp(cursor->row, 1, size.rows) : size.rows;
  const int column = cursor ? cursor->column : 1;
  const int width = size.columns >= 80 ? 80 : 40;
  const int top = grid_top_for_cursor(row);
  return StartPlace{top, Geometry{width, row - top + 1, std::clamp(column, 1, width)}};
}

ChildPlace place_after_child(CursorReport cursor, TerminalSize size, int top, int width) {
  ChildPlace place;
  int row = std::clamp(cursor.row, 1, std::max(1, size.rows));
  int column = cursor.column;
  if (row < top || row > top + kGridRows - 1) top = grid_top_for_cursor(row);
  // The window's scrolling passes a line left on the grid's last row by: the terminal
  // goes to a fresh line first, scrolling as a whole at its bottom.
  if (column != 1 && row == top + kGridRows - 1) {
    place.new_line = true;
    column = 1;
    if (row < size.rows) top = grid_top_for_cursor(++row);
  }
  place.top = top;
  place.cursor = GridPosition{row - top + 1, std::clamp(column, 1, width)};
  return place;
}

std::optional<CursorReport> ask_at_start(Tty& tty, InputPump& input, std::string_view enter,
                                         std::string_view colour_query,
                                         InputPump::Clock::time_point now) {
  if (!send_start_questions(tty, enter, colour_query)) return std::nullopt;
  return await_start_answers(input, !colour_query.empty(), now);
}

bool send_start_questions(Tty& tty, std::string_view enter, std::string_view colour_query) {
  const bool keys_waiting = tty.waiting() > 0;
  std::string first_write;
  if (!keys_waiting) {
    first_write += mode_queries();
    first_write += colour_query;
    first_write += kCursorQuery;
  }
  first_write += enter;
  tty.write(first_write);
  return !keys_waiting;
}

// A terminal answers in order, so the cursor's answer, asked last, comes last. Nothing is
// read before this, so answers that came meanwhile wait in the terminal.
std::optional<CursorReport> await_start_answers(InputPump& input, bool colour_asked,
                                                InputPump::Clock::time_point asked_at) {
  const InputPump::Clock::time_point until = asked_at + AwaitedReplies::kReplyLimit;
  for (const PrivateMode& mode : kRunModes) {
    if (mode.asked) input.awaited().ask_mode(mode.number, until);
  }
  if (colour_asked) input.awaited().ask_cursor_colour(until);
  input.awaited().ask_cursor(until);
  input.ask_sent();
  return input.await_cursor_report(asked_at + kCursorQueryTimeout);
}

std::optional<CursorReport> ask_after_child(Tty& tty, InputPump& input,
                                            InputPump::Clock::time_point now) {
  if (tty.waiting() > 0) return std::nullopt;
  if (input.asked() && !input.answered()) return std::nullopt;
  tty.write(kCursorQuery);
  input.awaited().ask_cursor(now + AwaitedReplies::kReplyLimit);
  input.ask_sent();
  return input.await_cursor_report(now + kCursorQueryTimeout);
}

}  // namespace host
