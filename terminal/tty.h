// The terminal's descriptor and every call made on it: reads, writes, the one wait for
// input, its size, what it holds. Every failure that means the terminal is gone (a hang-up,
// the end of its input, a read or write error) is thrown as TerminalError{gone}, once;
// from then on nothing more is written to it and every later call throws the same.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "terminal/console_device.h"
#include "terminal/terminal_output.h"

namespace host {

class Tty {
 public:
  explicit Tty(int fd) : fd_(fd) {}
  int fd() const { return fd_; }
  bool gone() const { return gone_; }

  // Up to `most` bytes into `into`; 0 when a signal cut the read short.
  std::size_t read(char* into, std::size_t most);
  // All of `bytes`, however many writes that takes.
  void write(std::string_view bytes);

  enum class Waited { input, signal, timeout };
  // Until input arrives or `timeout` passes (none: no limit). With `wakeups`, a signal's
  // wake-up (signals.h) ends the wait too, drained; without, a signal is a timeout.
  Waited wait(std::optional<std::chrono::milliseconds> timeout, bool wakeups);

  // Bytes the terminal holds for reading; 0 when it does not say.
  int waiting() const;
  // Rows and columns; 0 and 0 when the terminal does not say.
  TerminalSize size() const;
  // `bytes` into the terminal's input, for whoever reads next; stops where the kernel
  // refuses (dev.tty.legacy_tiocsti=0).
  void give_back(std::string_view bytes);
  // Throws away what the terminal holds for reading.
  void discard_input();

 private:
  [[noreturn]] void went_away();

  int fd_;
  bool gone_ = false;
};

}  // namespace host
