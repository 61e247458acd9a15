/*
 * Draws the editor's screen as cells in a grid: the fixed titles, rules and key help once at
 * construction, the text rows and the message row whenever they change. Rows and columns count
 * from 1, line indexes and text positions from 0. For each line the screen keeps the first byte
 * its row shows; show_line updates it and the cursor calculations read it, so a line must be shown
 * after its cursor moves and before its column is asked for.
 */
#include "gzedit/editor_screen.h"

#include <algorithm>

#include "console/colours.h"

namespace gzedit {

namespace {

namespace colour = console::colour;

constexpr char kDoubleRule = '\xCD';
constexpr char kMoreBefore = '\xAE';  // in place of a prompt's '>': the line starts further left
constexpr int kTitleRow = 1;
constexpr int kFileRow = 2;
constexpr int kTopRuleRow = 3;
constexpr int kHeadingTitleRow = 5;
constexpr int kHeadingRow = 6;
constexpr int kBodyTitleRow = 8;
constexpr int kBodyRuleRow = 9;
constexpr int kFirstBodyRow = 10;
constexpr int kMessageRow = 21;
constexpr int kHelpRow = 23;

// The heading's prompt is 2 columns wide and the body prompts 3, so the body texts line up with
// each other but start one column right of the heading's.
constexpr std::string_view kPrompts[kEditedLines] = {"1>",  " 1>", " 2>", " 3>", " 4>", " 5>",
                                                     " 6>", " 7>", " 8>", " 9>", "10>"};
constexpr std::string_view kKeyHelp =
    "Ctrl-S/F2 Save  Ctrl-Q/F10 End  F5/Ctrl-P Preview  Ctrl-C Quit  Up/Down Line";

constexpr std::uint8_t on_black(int foreground) {
  return static_cast<std::uint8_t>(foreground);
}

std::uint8_t tone_attribute(Tone tone) {
  switch (tone) {
    case Tone::good:
      return on_black(colour::light_green);
    case Tone::bad:
      return on_black(colour::light_red);
    case Tone::question:
      return on_black(colour::light_cyan);
    case Tone::plain:
      break;
  }
  return on_black(colour::light_grey);
}

}  // namespace

EditorScreen::EditorScreen(std::string_view title, std::string_view file_line) {
  draw_frame(title, file_line);
}

int EditorScreen::message_row() {
  return kMessageRow;
}

int EditorScreen::cursor_row(std::size_t index) const {
  return index == 0 ? kHeadingRow : kFirstBodyRow + static_cast<int>(index) - 1;
}

std::size_t EditorScreen::text_width(std::size_t index) const {
  return host::kMaxColumns - kPrompts[index].size();
}

int EditorScreen::cursor_column(std::size_t index, const console::EditableLine& line) const {
  return static_cast<int>(kPrompts[index].size() + (line.cursor() - first_shown_[index])) + 1;
}

// Going from position 9 of an unscrolled heading, column 12, to an unscrolled body line gives 12 -
// 1 - 3 = 8. A column inside the prompt gives a negative offset, which becomes 0.
std::size_t EditorScreen::position_under(std::size_t index, int column) const {
  const int offset = column - 1 - static_cast<int>(kPrompts[index].size());
  return first_shown_[index] + static_cast<std::size_t>(std::max(offset, 0));
}

// The view moves by a quarter of the row past the cursor, so typing on at a line's end
// redraws the row once every few keys, not at each.
void EditorScreen::show_line(std::size_t index, const console::EditableLine& line) {
  const std::size_t width = text_width(index);
  const std::size_t step = width / 4;
  std::size_t& first = first_shown_[index];
  if (line.cursor() < first) first = line.cursor() > step ? line.cursor() - step : 0;
  // On a body row of 77 columns the step is 19: with the view at 0, a cursor reaching 77 moves it
  // to 77 - 77 + 1 + 19 = 20, leaving 19 columns free after the cursor.
  if (line.cursor() >= first + width) first = line.cursor() - width + 1 + step;
  // The view must not start past the cursor: cursor_column subtracts the two as unsigned numbers,
  // and substr throws for a start beyond the text.
  first = std::min(first, line.cursor());
  const int row = cursor_row(index);
  const std::uint8_t attribute = on_black(colour::yellow);
  clear_row(row, attribute);
  std::string prompt(kPrompts[index]);
  // The mark replaces the prompt's last character, so the text's starting column does not change.
  if (first > 0) prompt.back() = kMoreBefore;
  put(row, 1, prompt, attribute);
  put(row, static_cast<int>(prompt.size()) + 1, std::string_view(line.text()).substr(first, width),
      attribute);
}

void EditorScreen::show_message(std::string_view text, Tone tone) {
  const std::uint8_t attribute = tone_attribute(tone);
  clear_row(kMessageRow, attribute);
  put(kMessageRow, 1, text, attribute);
  // Capping the length at one less than the row keeps this column on the grid even when the
  // message fills it.
  message_end_ = static_cast<int>(std::min<std::size_t>(text.size(), host::kMaxColumns - 1)) + 1;
}

void EditorScreen::put(int row, int column, std::string_view text, std::uint8_t attribute) {
  for (const char c : text) {
    // Text that runs past the last column is cut off there, not wrapped.
    if (column > host::kMaxColumns) break;
    grid_.at(row, column++) = host::Cell{static_cast<std::uint8_t>(c), attribute, true};
  }
}

void EditorScreen::clear_row(int row, std::uint8_t attribute) {
  grid_.rows[row - 1].fill(host::Cell{' ', attribute, true});
}

void EditorScreen::draw_frame(std::string_view title, std::string_view file_line) {
  for (int row = 1; row <= host::kGridRows; ++row) clear_row(row, on_black(colour::light_grey));
  put(kTitleRow, 1, title, on_black(colour::white));
  put(kFileRow, 1, file_line, on_black(colour::light_grey));
  put(kTopRuleRow, 1, std::string(47, kDoubleRule), on_black(colour::white));
  put(kHeadingTitleRow, 1, "Heading Of NewsLetter", on_black(colour::white));
  put(kBodyTitleRow, 1, "Body Of NewsLetter", on_black(colour::white));
  put(kBodyRuleRow, 1, "   " + std::string(65, kDoubleRule), on_black(colour::light_red));
  put(kHelpRow, 1, kKeyHelp, on_black(colour::light_grey));
}

}  // namespace gzedit
