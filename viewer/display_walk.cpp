#include "viewer/display_walk.h"

#include "board/display_codes.h"
#include "viewer/display_lines.h"

namespace viewer {

namespace {

void walk_line(std::string_view text, DisplayEvents& events) {
  using Kind = board::DisplayToken::Kind;
  board::DisplayCodeReader reader(text);
  while (const auto token = reader.next()) {
    switch (token->kind) {
      case Kind::colour:
        events.colour(token->attribute);
        break;
      case Kind::clear_screen:
        events.clear_screen();
        break;
      case Kind::pause:
        events.pause();
        break;
      case Kind::text:
      case Kind::malformed_colour:
        events.text(token->bytes);
        break;
    }
    if (events.stopped()) return;
  }
}

}  // namespace

void walk_display(std::string_view file, DisplayEvents& events) {
  DisplayLines lines(file);
  while (const auto line = lines.next()) {
    walk_line(line->text, events);
    if (events.stopped()) return;
    if (line->end != LineEnd::none) events.line_end();
    if (events.stopped()) return;
  }
}

}  // namespace viewer
