// gzwrite's standard input: the heading, then up to ten body lines, one a line. Each line is
// one answer taken whole, every byte of it: commas and leading blanks stay, as in an answer
// that gazetik's operator types in double quotes, and so do double quotes themselves. A
// line ends in LF or CR LF; the last one may lack it. Lines cross from the input's set into
// code page 437 as the board name does, what the code page lacks transliterated; a byte that
// is not valid in that set is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "board/bulletin_layout.h"
#include "text/charset.h"

namespace gzwrite {

inline constexpr std::size_t kMaxInputLines = 1 + board::kBodyLines;

// What ends the message about a byte not valid in the input's set.
inline constexpr const char* kNameTheSet = "--from-code names the set the input is in";

// A byte as the messages name it: "E9h".
std::string hex_byte(unsigned char byte);

struct InputProblem {
  std::size_t line = 0;  // of standard input, from 1
  std::string message;
};

// Fed with standard input piece by piece; a problem stops it at the first line that has one.
class NewsletterInput {
 public:
  // `charset`: the set the input is in (host::input_charset() unless an option names one).
  explicit NewsletterInput(const host::Charset& charset) : charset_(charset) {}

  // The next piece of input; false once there is a problem (nothing more need be read).
  bool add(std::string_view piece);
  // The end of input: a last line without its line end is taken.
  void finish();

  const std::optional<InputProblem>& problem() const { return problem_; }
  // The lines taken; lines that input did not give are empty.
  const board::NewsletterText& text() const { return text_; }

 private:
  void take_line(std::string_view host_line);
  void fail(std::string message) { problem_ = InputProblem{lines_ + 1, std::move(message)}; }

  const host::Charset& charset_;
  std::string pending_;  // the line being read, in the host's set, without its line end
  std::size_t lines_ = 0;
  board::NewsletterText text_;
  std::optional<InputProblem> problem_;
};

}  // namespace gzwrite
