// Walks a display file as a board shows it: text, colour changes, clear screen, pauses and
// line ends, in order. Each way of showing a file (the terminal, the ANSI renderings) is a
// set of these events.
#pragma once

#include <cstdint>
#include <string_view>

namespace viewer {

class DisplayEvents {
 public:
  virtual ~DisplayEvents() = default;
  // Bytes shown as they stand: text, other @...@ codes and malformed colour codes alike.
  virtual void text(std::string_view bytes) = 0;
  // A PC attribute byte: bits 0-3 foreground, 4-6 background, 7 blink.
  virtual void colour(std::uint8_t attribute) = 0;
  virtual void clear_screen() = 0;
  virtual void pause() = 0;
  virtual void line_end() = 0;
  // True once the walk should go no further (the viewer's user ended it).
  virtual bool stopped() const { return false; }
};

void walk_display(std::string_view file, DisplayEvents& events);

}  // namespace viewer
