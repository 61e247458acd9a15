// The controlling terminal as the console's screen and keyboard: raw mode, the grid's place
// from the cursor query, frames written together when the program next waits, keys
// decoded, and the terminal given back exactly as found on every way out. Its jobs are
// parts of their own: the device (tty.h), the run's modes and their undoing (run_modes.h),
// the start-up questions (startup_probe.h), the input (input_pump.h) and the frames
// (frame_queue.h). Failures are thrown as TerminalError.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "settings/settings.h"
#include "terminal/console_device.h"
#include "terminal/frame_queue.h"
#include "terminal/input_pump.h"
#include "terminal/run_modes.h"
#include "terminal/startup_probe.h"
#include "terminal/tty.h"

namespace host {

// What the screen's parts are told, looked up while the start-up answers travel.
struct ScreenSetup {
  // Glyphs as the terminal draws them, and keys as the locale types them; null: UTF-8.
  const Charset* screen_charset = nullptr;
  const Charset* key_charset = nullptr;
  bool back_colour_erase = true;
};

// What the terminal's parts are told rather than look up themselves.
struct TerminalSetup {
  bool dumb_terminal = false;  // TERM is "dumb": no screen to draw on
  ColourMode colour_mode = ColourMode::ansi16;
  std::string text_colour;  // the palette index COLORFGBG names for the text
  // The screen's charset draws glyphs in DEC special graphics, so the way out gives back the
  // usual set: known before the questions go, as from then on a signal can take the way out.
  bool line_drawing = false;
  // The charsets and terminfo's facts, which take long to build; none: UTF-8 and bce.
  std::function<ScreenSetup()> look_up_screen;
  InputPump::Now now = InputPump::Clock::now;

  // From this process's settings, locale and terminfo entry.
  static TerminalSetup from_environment();
};

class Terminal final : public ConsoleDevice {
 public:
  // Opens /dev/tty, checks it, takes raw mode and asks where the cursor is. A failed check
  // throws TerminalError (no_terminal, too_small).
  static std::unique_ptr<Terminal> open(const TerminalSetup& setup);
  ~Terminal() override;

  Geometry geometry() const override { return geometry_; }
  void present(const Frame& frame) override { frames_->present(frame); }
  void bell() override;
  std::optional<KeyStroke> wait_key() override;
  void discard_keys() override { input_->discard_keys(); }
  void expect_lines(int count) override { input_->expect_lines(count); }
  bool key_waiting() override { return input_->key_waiting(); }
  std::string take_text(std::size_t limit) override { return input_->take_text(limit); }
  // Writes the frames presented since the last write. Waiting for a key, the bell, a
  // child and the end do it themselves; a program that sleeps calls it first.
  void flush() { frames_->flush(); }

  // A child takes the terminal in the modes found at start, and gives it back; after that
  // nothing is believed about what the terminal shows. take_back asks where the child
  // left the cursor: its grid position, nullopt when the terminal does not say.
  void hand_over();
  std::optional<GridPosition> take_back();
  // The terminal's descriptor, for a child's standard streams.
  int descriptor() const { return tty_.fd(); }

  // Gives the terminal back as found; throws nothing. Idempotent; the destructor calls it.
  void restore();

 private:
  Terminal(int fd, const termios& found, const TerminalSetup& setup);
  void start(TerminalSize size, const TerminalSetup& setup);

  Tty tty_;
  RunModes modes_;
  // Built once the questions are sent: present from then on.
  std::optional<FrameQueue> frames_;
  std::optional<InputPump> input_;
  InputPump::Now now_;
  Geometry geometry_{};
  bool restored_ = false;
};

}  // namespace host
