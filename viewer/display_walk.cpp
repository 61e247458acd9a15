/*
 * Cuts the input at each LF, has the code reader split the line's text into tokens, and turns each
 * token into one event. feed() may leave a tail untaken, which the caller must put before the next
 * piece; finish() takes everything and closes a last line that lacks its LF. line_begun_ carries
 * across calls whether such a line is open.
 */
#include "viewer/display_walk.h"

#include <cstring>

#include "board/display_codes.h"

namespace viewer {

std::size_t DisplayWalk::feed(std::string_view piece) {
  return walk(piece, true);
}

void DisplayWalk::finish(std::string_view rest) {
  walk(rest, false);
  // After "a\n" no line is open, so no further end is sent; after "a\nb" LineEnd::none follows
  // "b".
  if (line_begun_ && !events_.stopped()) events_.line_end(LineEnd::none);
  line_begun_ = false;
}

std::size_t DisplayWalk::walk(std::string_view piece, bool more_follows) {
  std::size_t position = 0;
  while (position < piece.size() && !events_.stopped()) {
    const char* start = piece.data() + position;
    const auto* newline =
        static_cast<const char*>(std::memchr(start, '\n', piece.size() - position));
    if (!newline) {
      // The line goes on in the next piece: hold back a CR that may begin its CR LF.
      std::string_view text = piece.substr(position);
      // For "ab\r" at most 2 bytes are taken; the CR comes again and pairs with an LF if one
      // follows.
      if (more_follows && text.ends_with('\r')) text.remove_suffix(1);
      const std::size_t taken = walk_tokens(text, more_follows);
      line_begun_ = line_begun_ || taken > 0;
      return more_follows ? position + taken : piece.size();
    }
    std::string_view text(start, static_cast<std::size_t>(newline - start));
    LineEnd end = LineEnd::lf;
    if (text.ends_with('\r')) {
      text.remove_suffix(1);
      end = LineEnd::cr_lf;
    }
    // The LF is already in sight, so nothing later can complete a code here: the reader must
    // settle the whole text.
    walk_tokens(text, false);
    if (events_.stopped()) break;
    events_.line_end(end);
    line_begun_ = false;
    position = static_cast<std::size_t>(newline - piece.data()) + 1;
  }
  return position;
}

// The tokens of (a piece of) one line's text; the bytes taken.
std::size_t DisplayWalk::walk_tokens(std::string_view text, bool more_follows) {
  using Kind = board::DisplayToken::Kind;
  constexpr std::size_t kShownCodeLength = 4;  // "@X" and the two bytes after it
  board::DisplayCodeReader reader(text, more_follows);
  while (const auto token = reader.next()) {
    switch (token->kind) {
      case Kind::colour:
        events_.colour(token->attribute);
        break;
      case Kind::clear_screen:
        events_.clear_screen();
        break;
      case Kind::pause:
        events_.pause();
        break;
      case Kind::text:
        events_.text(token->bytes);
        break;
      case Kind::malformed_colour: {
        // The token's bytes lie inside `text`, so the pointer difference is its offset; substr
        // then stops at the line's end, giving "@X0" when only one byte follows "@X".
        const auto at = static_cast<std::size_t>(token->bytes.data() - text.data());
        events_.malformed_colour(token->bytes, text.substr(at, kShownCodeLength));
        break;
      }
    }
    if (events_.stopped()) break;
  }
  return reader.offset();
}

void walk_display(std::string_view file, DisplayEvents& events) {
  DisplayWalk walk(events);
  walk.finish(file);
}

DisplayInput whole_file(std::string_view file) {
  return [file](DisplayEvents& events) { walk_display(file, events); };
}

}  // namespace viewer
