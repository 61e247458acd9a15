#include "viewer/display_title.h"

#include <cstdint>

#include "board/display_codes.h"
#include "viewer/display_lines.h"

namespace viewer {

namespace {

constexpr std::string_view kTitleEnd = " NewsLetter";

// The shown text of a line: everything but its codes.
std::string shown_text(std::string_view line) {
  using Kind = board::DisplayToken::Kind;
  std::string shown;
  board::DisplayCodeReader reader(line);
  while (const auto token = reader.next()) {
    if (token->kind == Kind::text || token->kind == Kind::malformed_colour) shown += token->bytes;
  }
  return shown;
}

}  // namespace

std::string display_title(std::string_view file) {
  DisplayLines lines(file);
  while (const auto line = lines.next()) {
    if (!line->text.starts_with(board::ColourCodeSet::yellow)) continue;
    std::string title = shown_text(line->text);
    if (!title.ends_with(kTitleEnd)) continue;
    for (char& byte : title) {
      if (board::is_control_byte(static_cast<std::uint8_t>(byte))) byte = '?';
    }
    return title;
  }
  return {};
}

}  // namespace viewer
