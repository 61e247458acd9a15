/*
 * Turns the events of one walk over a display file into findings. text() gathers what the current
 * line holds, and line_end() tells it and starts a new line. Beside the lines runs the screen,
 * which a clear or a pause begins anew and whose height is measured from its first row of text to
 * its last. finish() has to follow the walk, because the last screen is measured only there.
 */
#include "viewer/display_check.h"

#include <algorithm>
#include <cstdio>

#include "board/display_codes.h"

namespace viewer {

namespace {

std::string hex_byte(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

}  // namespace

void DisplayCheck::tell(std::string message) {
  found_ = true;
  sink_(Finding{line_number_, std::move(message)});
}

void DisplayCheck::text(std::string_view bytes) {
  line_begun_ = true;
  line_.columns += bytes.size();
  // Taken before the count moves on, since this text starts on the cursor's present row.
  if (!screen_has_text_) first_text_row_ = rows_.row();
  screen_has_text_ = true;
  rows_.text(bytes.size());
  // At column 0 the text has just filled its row and the cursor waits on an empty one: 80 bytes
  // from the top left give row 1, column 0, so the last row with text is 0.
  last_text_row_ = rows_.column() > 0 ? rows_.row() : rows_.row() - 1;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (!board::is_control_byte(byte) || line_.control_seen[byte]) continue;
    line_.control_seen[byte] = true;
    if (!line_.controls.empty()) line_.controls += ", ";
    line_.controls += hex_byte(byte) + "h";
  }
  line_.utf8.add(bytes);
}

void DisplayCheck::malformed_colour(std::string_view bytes, std::string_view as_written) {
  tell("malformed colour code \"" + shown_bytes(as_written) + "\": shown as text");
  // The bytes count as text too, so they widen the line and fill the screen.
  text(bytes);
}

// The shortest form of a code point up to U+10FFFF that is no surrogate.
void DisplayCheck::Utf8Scan::add(std::string_view bytes) {
  for (const char c : bytes) {
    if (broken_) return;
    const auto byte = static_cast<std::uint8_t>(c);
    if (needed_ > 0) {
      if (byte < low_ || byte > high_) {
        broken_ = true;
        return;
      }
      current_ += c;
      low_ = 0x80;
      high_ = 0xBF;
      // Only the first character is kept, but the scan goes on: one bad byte later in the line
      // still rules out UTF-8.
      if (--needed_ == 0 && first_.empty()) first_ = current_;
      continue;
    }
    if (byte < 0x80) continue;
    if (byte >= 0xC2 && byte <= 0xDF) {
      needed_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      needed_ = 2;
      // Only the byte after the lead has a narrower range: E0 80 80 would be a long form of
      // U+0000, ED A0 80 the surrogate U+D800, and F4 90 80 80 lies above U+10FFFF.
      if (byte == 0xE0) low_ = 0xA0;
      if (byte == 0xED) high_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      needed_ = 3;
      if (byte == 0xF0) low_ = 0x90;
      if (byte == 0xF4) high_ = 0x8F;
    } else {
      broken_ = true;
      return;
    }
    current_.assign(1, c);
  }
}

void DisplayCheck::clear_screen() {
  line_begun_ = true;
  // The part before the clear is measured now, as its columns are about to be dropped.
  line_.widest = std::max(line_.widest, line_.columns);
  line_.columns = 0;
  rows_.clear();
  screen_line_ = line_number_;
  screen_has_text_ = false;
}

void DisplayCheck::pause() {
  line_begun_ = true;
  check_screen("before the pause");
  rows_.new_screen();
  screen_line_ = line_number_;
  screen_has_text_ = false;
}

void DisplayCheck::check_screen(std::string_view before) {
  // Both ends count: text on rows 0 to 23 makes 24 rows and passes, while rows 0 to 24 make 25 and
  // are told.
  const std::size_t rows = screen_has_text_ ? last_text_row_ - first_text_row_ + 1 : 0;
  if (rows <= kWindowRows) return;
  tell("a screen of " + std::to_string(rows) + " rows since line " + std::to_string(screen_line_) +
       ": a caller's " + std::to_string(kWindowRows) + "-row window loses its top " +
       std::string(before));
}

void DisplayCheck::line_end(LineEnd end) {
  // Told before the number goes up, so that the findings carry the line they belong to.
  tell_line(line_, end);
  if (end != LineEnd::none) {
    rows_.line_end();
    ++line_number_;
  }
  line_begun_ = end == LineEnd::none;  // a last line without an end stays the last line
  line_ = Line{};
}

void DisplayCheck::tell_line(const Line& line, LineEnd end) {
  constexpr std::size_t kWidth = CallerScreen::kColumns;
  const std::size_t widest = std::max(line.widest, line.columns);
  if (widest > kWidth) {
    tell(std::to_string(widest) + " columns wide: a caller's screen wraps it after " +
         std::to_string(kWidth));
  } else if (line.columns == kWidth && end != LineEnd::none) {
    tell("exactly 80 columns: a caller's terminal that wraps at once leaves an empty row");
  }
  if (const std::string_view utf8 = line.utf8.found(); !utf8.empty()) {
    tell("UTF-8 text (\"" + shown_bytes(utf8) +
         "\" first): a caller sees each of its bytes as a code page 437 glyph");
  }
  if (!line.controls.empty()) {
    tell("control bytes in the text (" + line.controls + "): a caller's terminal acts on them");
  }
  if (end == LineEnd::lf) {
    tell("ends in LF without CR");
  } else if (end == LineEnd::none) {
    tell("the file does not end in CR LF");
  }
}

// Told on the file's last line.
void DisplayCheck::finish() {
  // After a final line end the number is one past the last line: "a" with CR LF leaves 2, which
  // goes back to 1.
  if (!line_begun_ && line_number_ > 1) --line_number_;
  check_screen("before the end");
}

std::vector<Finding> check_display(std::string_view file) {
  std::vector<Finding> findings;
  DisplayCheck check([&findings](const Finding& finding) { findings.push_back(finding); });
  walk_display(file, check);
  check.finish();
  return findings;
}

std::string shown_bytes(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      shown += "\\x" + hex_byte(byte);
    }
  }
  return shown;
}

}  // namespace viewer
