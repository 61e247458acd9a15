// The controlling terminal as the console's screen and keyboard: raw mode, the grid's place
// from the cursor query, frames drawn with one write each, keys decoded, and the terminal
// given back exactly as found on every way out.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "host/console_device.h"
#include "host/key_decoder.h"
#include "host/signals.h"
#include "host/terminal_output.h"

namespace host {

enum class StartFailure { none, no_terminal, too_small };

// The one-line message for a failed start-up check.
const char* start_failure_message(StartFailure failure);

class Terminal final : public ConsoleDevice {
 public:
  // Opens /dev/tty, checks it, takes raw mode and asks where the cursor is. Null on a
  // failed check, with `failure` telling which.
  static std::unique_ptr<Terminal> open(StartFailure& failure);
  ~Terminal() override;

  Geometry geometry() const override { return geometry_; }
  void present(const Frame& frame) override;
  void bell() override;
  std::optional<KeyStroke> wait_key() override;
  void discard_keys() override;

  // A child takes the terminal in the modes found at start, and gives it back; after that
  // nothing is believed about what the terminal shows.
  void hand_over();
  void take_back();

  // Gives the terminal back as found. Idempotent; the destructor calls it too.
  void restore();
  // The terminal went away: nothing more is written to it.
  void abandon() { gone_ = true; }

 private:
  explicit Terminal(int fd);
  bool start(StartFailure& failure);
  void query_cursor(TerminalSize size, int& row, int& column);
  void push_undo(const char* enter, const char* undo);
  void apply_size_change();
  void redraw_last_frame();
  void update_park(const Frame& frame);
  void write_all(const std::string& bytes);
  bool read_input();

  int fd_;
  TerminalModes modes_;
  const char* undo_stack_[8] = {};
  int undo_count_ = 0;
  TerminalRenderer renderer_;
  KeyDecoder decoder_;
  std::deque<KeyStroke> typed_ahead_;
  Geometry geometry_{};
  std::optional<Frame> last_frame_;
  std::string output_;
  bool restored_ = false;
  bool gone_ = false;
};

}  // namespace host
