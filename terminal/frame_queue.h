// Frames kept until the program waits, then drawn and written at once: a screen that many
// operations in a row draw costs one rendering and one write. The cursor's park for the
// way out moves with the rendering.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "terminal/run_modes.h"
#include "terminal/terminal_output.h"
#include "terminal/tty.h"

namespace host {

class FrameQueue {
 public:
  // The renderer is made in place: it holds a picture of the screen, which a copy would
  // take a stack's pages to pass.
  FrameQueue(Tty& tty, RunModes& modes, ColourMode mode, const Charset& charset = utf8_charset(),
             bool back_colour_erase = true)
      : tty_(tty), renderer_(mode, charset, back_colour_erase), modes_(modes) {
    output_.reserve(kFirstRoom);
  }

  TerminalRenderer& renderer() { return renderer_; }

  void present(const Frame& frame);
  // Draws the frame kept, if any, into the bytes to write.
  void render_pending();
  // Bytes after those drawn.
  void append(std::string_view bytes) { output_ += bytes; }
  // Writes what is drawn (and appended); nothing is kept when the write fails.
  void write_output();
  void flush() {
    render_pending();
    write_output();
  }
  // After a resize or a stop: the last frame again, in full, where the grid now fits.
  void redraw_last_frame();

 private:
  void apply_size_change();

  Tty& tty_;
  TerminalRenderer renderer_;
  RunModes& modes_;
  std::optional<Frame> last_frame_;
  // The newest frame presented and not yet drawn.
  struct PendingFrame {
    explicit PendingFrame(const Frame& frame)
        : grid(frame.grid),
          cursor_row(frame.cursor_row),
          cursor_column(frame.cursor_column),
          cursor_visible(frame.cursor_visible),
          scrolls(frame.scrolls),
          retrace_sync(frame.retrace_sync) {}
    ScreenGrid grid;
    int cursor_row;
    int cursor_column;
    bool cursor_visible;
    int scrolls;
    bool retrace_sync;
    Frame frame() const {
      return Frame{grid, cursor_row, cursor_column, cursor_visible, scrolls, retrace_sync};
    }
  };
  std::optional<PendingFrame> pending_;
  std::string output_;  // drawn and not yet written
  // Room for a whole screen at once, rather than the buffer doubling its way up to it.
  static constexpr std::size_t kFirstRoom = 4096;
};

}  // namespace host
