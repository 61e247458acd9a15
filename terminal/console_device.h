// What the text console needs from the host: a place to show frames, a bell, and keys.
// The real one is the terminal; tests use an in-memory one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "terminal/key_decoder.h"
#include "terminal/screen_grid.h"

namespace host {

struct Geometry {
  int width;          // 80 or 40
  int cursor_row;     // grid row of the cursor at start, 1-25
  int cursor_column;  // 1-width
};

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // Where the grid lies and where the cursor stands in it when the program starts.
  virtual Geometry geometry() const = 0;
  // Shows the frame; on a terminal, written with the frames after it until the program
  // next waits, in one write.
  virtual void present(const Frame& frame) = 0;
  virtual void bell() = 0;
  // Waits for a keystroke until one arrives or a signal interrupts the wait; nullopt means
  // "check for break and ask again". A terminal that went away throws TerminalError.
  virtual std::optional<KeyStroke> wait_key() = 0;
  // Throws away keystrokes typed ahead (Ctrl-Break does).
  virtual void discard_keys() = 0;
  // The program will read at least `count` more lines, each ended by Enter, this one
  // included: bytes up to that many line ends are its own and may be read ahead.
  virtual void expect_lines(int /*count*/) {}
  // A key has been read and waits: what a caller shows may wait until it has taken it, so a
  // paste is echoed in a few writes rather than one a key.
  virtual bool key_waiting() { return false; }
  // Up to `limit` printable ASCII keys already read and next in line, taken at once; empty
  // when the next key is another or has still to be read. Each is that key, typed.
  virtual std::string take_text(std::size_t /*limit*/) { return {}; }
};

// Why the terminal cannot serve: the one way its failures are reported, thrown. At start
// there is none (or TERM is dumb) or it is too small; during the run it went away (hung
// up, can no longer be read or written), and the program ends quietly at once.
enum class TerminalFailure { no_terminal, too_small, gone };
struct TerminalError {
  TerminalFailure failure;
  // The one-line message for a failed start-up check; empty for a terminal that went away.
  const char* message() const;
};

}  // namespace host
