// The terminal's input, read only as far as the program will use it and decoded: keys in
// order (those read on the way to an answer kept as typed ahead), the terminal's answers
// handed to `on_answer` as they come, the answers still awaited waited for, and keys never
// used given back at the end.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "terminal/key_decoder.h"
#include "terminal/tty.h"

namespace host {

class InputPump {
 public:
  using Clock = KeyDecoder::Clock;
  using Now = std::function<Clock::time_point()>;
  using AnswerSink = std::function<void(const DecodedEvent&)>;

  // Keys are read in `charset`; `now` tells the time.
  InputPump(Tty& tty, const Charset& charset, Now now, AnswerSink on_answer);

  // The next key already read, or decided now; nullopt when none is.
  std::optional<KeyStroke> take_key();
  // Reads what the terminal holds, waiting for it where nothing is known to be there, up to
  // the next decoding's deadline; false when a signal ended the wait.
  bool read_or_wait();
  // A key has been read and waits, or the terminal is known to hold more.
  bool key_waiting();
  std::string take_text(std::size_t limit);
  void discard_keys();
  void expect_lines(int count) { lines_ahead_ = count; }
  // A child may have read what was counted as waiting.
  void forget_waiting() { known_available_ = 0; }

  // What was asked and not yet answered; the decoder keeps it.
  AwaitedReplies& awaited() { return decoder_.awaited(); }
  // A question was sent (ask_sent), and whether any answer ever came.
  void ask_sent() { asked_ = true; }
  bool asked() const { return asked_; }
  bool answered() const { return answered_; }

  // Keys that come before the cursor's answer are kept in order; nullopt when no answer
  // came before `give_up` (a later one is still taken for the answer, and dropped).
  std::optional<CursorReport> await_cursor_report(Clock::time_point give_up);
  // Answers still awaited are waited for, up to their limit, and dropped; keys that come
  // first are kept. Read a byte at a time: what follows the answers is not the program's.
  void await_outstanding_answers();
  // Keys read and never used go back into the terminal's input as they were typed.
  void give_back_unused_keys();

 private:
  std::optional<CursorReport> take_decoded();
  void note_answer(const DecodedEvent& event);
  KeyStroke used(const KeyStroke& key);
  int line_ends_read() const;
  std::size_t read_budget() const;
  void read_input();
  int milliseconds_until(Clock::time_point deadline) const;

  Tty& tty_;
  KeyDecoder decoder_;
  Now now_;
  AnswerSink on_answer_;
  std::deque<DecodedEvent> typed_ahead_;  // keys read with an answer, not yet used
  // Bytes the terminal holds that the count said are there, so reading them one at a time
  // needs no wait each.
  int known_available_ = 0;
  // When the last bytes were read or the last wait ran out: keys decoded from bytes already
  // read need no fresh reading of the clock, which costs a paste more than its reads.
  Clock::time_point clock_{};
  // Lines ended by Enter that the program will still read, this one included.
  int lines_ahead_ = 0;
  // Bytes read since the last CR.
  std::size_t line_run_ = 0;
  bool asked_ = false;
  bool answered_ = false;
};

}  // namespace host
