// The terminal's answers, told apart from keys: the reports and reply strings a terminal
// sends, read whole, so that none is ever typed. Which of them the program awaits is
// AwaitedReplies' (awaited_replies.h); the key decoder asks here what the bytes are.
//
// Answers to the program's queries (CSI is ESC [, OSC is ESC ], ST is ESC \):
//   CSI row ; column R         the cursor's position, to CSI 6 n
//   CSI ? mode ; state $ y     a private mode's state (DECRPM), to CSI ? mode $ p
//   OSC 12 ; colour BEL or ST  the cursor's colour, to OSC 12 ; ?
// Read whole and dropped:
//   CSI < = > ? ... final      any report with a private marker (device attributes, mouse)
//   CSI ... y, n, c, t         mode, status, device and window reports
//   ESC P, X, ], ^, _ ... BEL or ST   DCS, SOS, OSC, PM and APC strings
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "terminal/awaited_replies.h"
#include "terminal/escape_syntax.h"

namespace host {

// The answer to the cursor query (CSI row ; column R).
struct CursorReport {
  int row = 0;
  int column = 0;
  friend bool operator==(const CursorReport&, const CursorReport&) = default;
};

// An answer to a mode query (DECRPM, CSI ? mode ; state $ y): state 0 not recognized,
// 1 set, 2 reset, 3 permanently set, 4 permanently reset.
struct ModeReport {
  int mode = 0;
  int state = 0;
  friend bool operator==(const ModeReport&, const ModeReport&) = default;
};

// The longest cursor colour taken from a terminal's answer; a longer one is dropped.
inline constexpr std::size_t kLongestCursorColour = 40;

// A complete CSI sequence of a shape that only terminals send: a report, never a key.
struct CsiReply {
  enum class Kind { not_one, dropped, mode } kind = Kind::not_one;
  ModeReport mode;  // Kind::mode
};
CsiReply csi_reply(const escape::Sequence& seq);

// The fields of CSI ... R as the cursor's row and column; nullopt when there are not two.
std::optional<CursorReport> cursor_report_in(const escape::Params& params);

// The body of a CSI sequence cut off by a pause begins what only answers look like: a private
// marker (ESC [ ?) or row and column (ESC [ 24 ; 1).
bool is_answer_start(std::string_view body);

// Bytes from an ESC on that are the start, not yet the end, of an answer of a kind awaited.
bool may_become_answer(std::string_view bytes, const AwaitedKinds& awaited);

// The cursor colour's answer at the front of `bytes`: OSC 12 ; colour, ended by BEL or ST.
struct ColourReply {
  enum class State { not_one, prefix, complete } state = State::not_one;
  std::size_t length = 0;  // complete: through its BEL or ST
  std::string_view colour;
};
ColourReply scan_colour_reply(std::string_view bytes);

// DCS (P), SOS (X), OSC (]), PM (^) and APC (_) after ESC open strings that only terminals
// send.
bool opens_reply_string(char c);
// A string opened by ESC P or ESC X longer than this is dropped as it comes; a shorter one is
// held back until its end shows whether it was a reply or Alt+P / Alt+X and keys.
inline constexpr std::size_t kLongestHeldString = 1024;

// Where the reply string opened at the front of `bytes` (ESC and the opener) ends.
struct StringEnd {
  enum class Kind { not_yet, ended, bare_esc } kind = Kind::not_yet;
  std::size_t length = 0;  // ended: through its BEL or ST
};
StringEnd find_string_end(std::string_view bytes);

// The body of a reply string being dropped, at the front of `bytes`: how many bytes go, up to
// and including its BEL or ST. An ESC before anything else ends the string and is kept; a
// pause (`at_end`) ends it too. While a last ESC may still open ST, it waits.
struct StringBody {
  std::size_t length = 0;  // the bytes dropped
  bool open = false;       // the string goes on after them
  bool waits = false;      // a last ESC waits for the byte after it
};
StringBody reply_string_body(std::string_view bytes, bool at_end);

}  // namespace host
