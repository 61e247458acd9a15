// The controlling terminal as the console's screen and keyboard: raw mode, the grid's place
// from the cursor query, frames written together when the program next waits, keys
// decoded, and the terminal given back exactly as found on every way out.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "terminal/console_device.h"
#include "terminal/key_decoder.h"
#include "terminal/signals.h"
#include "terminal/terminal_output.h"

namespace host {

enum class StartFailure { none, no_terminal, too_small };

// A place on the grid, 1-based.
struct GridPosition {
  int row = 1;
  int column = 1;
};

// The states of the private modes the run changes, as the terminal answered DECRQM
// (0 when it did not: not recognized, or no answer).
struct ReportedModes {
  int wrap = 0;        // mode 7
  int alt_escape = 0;  // mode 1036
};

// The bytes that give those modes back (and undo the rest of the run's settings): a mode
// reported set or reset is put back so, one not reported takes its usual default.
std::string leave_sequence(const ReportedModes& reported);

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
  void expect_lines(int count) override { lines_ahead_ = count; }
  bool key_waiting() override;
  std::string take_text(std::size_t limit) override {
    return typed_ahead_.empty() ? decoder_.take_printable_run(limit) : std::string();
  }
  // Writes the frames presented since the last write. Waiting for a key, the bell, a
  // child and the end do it themselves; a program that sleeps calls it first.
  void flush();

  // A child takes the terminal in the modes found at start, and gives it back; after that
  // nothing is believed about what the terminal shows. take_back asks where the child
  // left the cursor: its grid position, nullopt when the terminal does not say.
  void hand_over();
  std::optional<GridPosition> take_back();
  // The terminal's descriptor, for a child's standard streams.
  int descriptor() const { return fd_; }

  // Gives the terminal back as found. Idempotent; the destructor calls it too.
  void restore();
  // The terminal went away: nothing more is written to it.
  void abandon() { gone_ = true; }

 private:
  explicit Terminal(int fd);
  bool start(StartFailure& failure);
  std::optional<CursorReport> take_decoded();
  std::optional<CursorReport> await_cursor_report();
  void note_answer(const DecodedEvent& event);
  void await_outstanding_answers();
  KeyStroke used(const KeyStroke& key);
  int line_ends_read() const;
  std::size_t read_budget() const;
  void set_leave_sequence(const ReportedModes& reported);
  void apply_size_change();
  void redraw_last_frame();
  void update_park(const Frame& frame);
  void render_pending();
  void write_output();
  void set_park(const std::string& park, const std::string& finish);
  void write_all(const std::string& bytes);
  bool read_input();
  void give_back_unused_keys();

  int fd_;
  TerminalModes modes_;
  // Bytes the terminal holds that poll said are there, so reading them one at a time
  // needs no poll each.
  int known_available_ = 0;
  // When the last bytes were read or the last wait ran out: keys decoded from bytes already
  // read need no fresh reading of the clock, which costs a paste more than its reads.
  KeyDecoder::Clock::time_point clock_{};
  // Lines ended by Enter that the program will still read, this one included.
  int lines_ahead_ = 0;
  // Bytes read since the last CR.
  std::size_t line_run_ = 0;
  // The terminal was asked something, and whether it ever answered.
  bool asked_ = false;
  bool answered_ = false;
  ReportedModes reported_;
  std::string reported_cursor_colour_;  // as the terminal answered OSC 12; empty: no answer
  std::string text_colour_;             // the palette index COLORFGBG names for the text
  TerminalRenderer renderer_;
  KeyDecoder decoder_;
  std::deque<DecodedEvent> typed_ahead_;  // keys read with the cursor's answer, not yet used
  Geometry geometry_{};
  std::optional<Frame> last_frame_;
  // The newest frame presented and not yet drawn.
  struct PendingFrame {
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
  bool restored_ = false;
  bool gone_ = false;
};

}  // namespace host
