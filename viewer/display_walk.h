// Walks a display file as a board shows it: text, colour changes, clear screen, pauses and
// line ends, in order. Each way of showing a file (the terminal, the renderings, the check)
// is a set of these events. The file comes whole or in pieces of any size; the events are
// the same either way, and a piece is never copied or split into lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace viewer {

// How a line ends: CR LF, a bare LF, or (only the file's last line) nothing.
enum class LineEnd { cr_lf, lf, none };

class DisplayEvents {
 public:
  virtual ~DisplayEvents() = default;
  // Bytes shown as they stand: text and other @...@ codes, never empty. A run of text may
  // come in more than one call.
  virtual void text(std::string_view bytes) = 0;
  // "@X" or "@x" that makes no colour code, shown as text; `as_written` is the code's place
  // in its line, up to four bytes.
  virtual void malformed_colour(std::string_view bytes, std::string_view as_written) {
    static_cast<void>(as_written);
    text(bytes);
  }
  // A PC attribute byte: bits 0-3 foreground, 4-6 background, 7 blink.
  virtual void colour(std::uint8_t attribute) = 0;
  virtual void clear_screen() = 0;
  virtual void pause() = 0;
  // The end of a line; LineEnd::none once, for a last line that has no line end.
  virtual void line_end(LineEnd end) = 0;
  // True once the walk should go no further (the viewer's user ended it, a write failed).
  virtual bool stopped() { return false; }
};

// Feeds the events piece by piece.
class DisplayWalk {
 public:
  // The longest tail of a piece that the next piece may still change: a code's beginning
  // (6 bytes) and a CR that may be a CR LF.
  static constexpr std::size_t kMostHeld = 7;

  explicit DisplayWalk(DisplayEvents& events) : events_(events) {}
  // Walks `piece` but for a tail of at most kMostHeld bytes that the next bytes decide;
  // returns the bytes taken. The rest goes again, in front of the next piece. Once the
  // events stop, nothing more is walked.
  std::size_t feed(std::string_view piece);
  // The end of the file: walks what is left as it stands.
  void finish(std::string_view rest);

 private:
  std::size_t walk(std::string_view piece, bool more_follows);
  std::size_t walk_tokens(std::string_view text, bool more_follows);

  DisplayEvents& events_;
  bool line_begun_ = false;  // bytes since the last line end
};

// A display file held whole.
void walk_display(std::string_view file, DisplayEvents& events);

// Something that walks a display file into events: a file held whole or a file read in
// pieces (viewer/display_source.h).
using DisplayInput = std::function<void(DisplayEvents&)>;
// A file held whole as such an input; `file` must outlive it.
DisplayInput whole_file(std::string_view file);

}  // namespace viewer
