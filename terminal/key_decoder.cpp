// Terminal bytes to PC keystrokes: a parser over the pending bytes, one event a step.
//
// The sequences read as keys (CSI is ESC [, SS3 is ESC O; m is xterm's modifier field,
// 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8, giving the PC's Shift, Ctrl or Alt code):
//   CSI A B C D, SS3 A B C D          Up, Down, Right, Left
//   CSI H, SS3 H, CSI 1 ~, CSI 7 ~    Home
//   CSI F, SS3 F, CSI 4 ~, CSI 8 ~    End
//   CSI 2 ~, CSI 3 ~                  Insert, Delete
//   CSI 5 ~, CSI 6 ~                  PgUp, PgDn
//   SS3 P Q R S, CSI P Q R S          F1-F4
//   CSI 11 ~ to 15 ~, 17 ~ to 21 ~    F1-F5, F6-F10
//   CSI 23 ~, CSI 24 ~                F11, F12
//   CSI [ A to CSI [ E                F1-F5 (the Linux console)
//   CSI 1 ; m and a final letter      the lettered keys above, modified
//   CSI n ; m ~                       the tilde keys above, modified
//   CSI 1 ; m R                       F3 modified, where no cursor answer is awaited
//   SS3 m A, SS3 1 ; m A              modified, as older terminals and xterm send in SS3
//   CSI a b c d                       Shift+Up/Down/Right/Left (rxvt)
//   SS3 a b c d                       Ctrl+Up/Down/Right/Left (rxvt)
//   CSI n ^, CSI n $, CSI n @         tilde keys with Ctrl, Shift, Ctrl+Shift (rxvt)
//   CSI Z                             Shift+Tab
//   SS3 M, SS3 X, SS3 j to SS3 y      the keypad's Enter, =, and * + , - . / 0-9
//   ESC letter, digit, - or =         Alt and that key
//   ESC alone (nothing within kEscTimeout)       Esc
//   CSI 200 ~, CSI 201 ~              paste markers, dropped
// Any other complete sequence, or one cut at kMaxSequence, is one unknown extended key.
// The terminal's answers and reply strings are told apart in terminal_answers.h.
#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>

#include "terminal/escape_syntax.h"
#include "terminal/keys.h"
#include "terminal/terminal_answers.h"
#include "text/charset.h"

namespace host {
namespace {

using escape::is_body_byte;
using escape::is_final_byte;
using escape::kMaxSequence;
using escape::Params;
using escape::parse_params;
using escape::scan_sequence;
using escape::Sequence;
using key::kEsc;

// What the bytes at the front of the buffer amount to.
struct Step {
  std::size_t length = 0;             // bytes taken
  std::optional<DecodedEvent> event;  // empty for input that is dropped
  bool incomplete = false;            // a prefix that more bytes may complete
  bool overlong = false;              // a sequence cut at kMaxSequence
  bool opens_string = false;          // a reply string starts: its body is dropped
};

Step wait() {
  Step step;
  step.incomplete = true;
  return step;
}

Step drop(std::size_t length) {
  Step step;
  step.length = length;
  return step;
}

Step event(std::size_t length, DecodedEvent decoded) {
  Step step = drop(length);
  step.event = std::move(decoded);
  return step;
}

Step key(std::size_t length, std::uint8_t character, std::uint8_t scan = 0) {
  return event(length, DecodedEvent::keystroke({character, scan}));
}

Step extended(std::size_t length, std::uint8_t scan) {
  return key(length, 0, scan);
}

// A sequence we do not know is still one keystroke, so none of its bytes become text.
Step unknown(std::size_t length) {
  return extended(length, 0);
}

// A reply string starts: its first `length` bytes go, its body is dropped as it comes.
Step open_string(std::size_t length) {
  Step step = drop(length);
  step.opens_string = true;
  return step;
}

// --- PC scan codes -------------------------------------------------------------------------

enum class Named { up, down, left, right, home, end, page_up, page_down, insert, del, f1 };

struct ScanCodes {
  std::uint8_t plain, shift, ctrl, alt;  // 0: the PC has no code for that combination
};

// Indexed by Named; F1-F12 follow f1 in order.
constexpr std::array<ScanCodes, 22> kScanCodes = {{
    {0x48, 0, 0x8D, 0x98},    {0x50, 0, 0x91, 0xA0},    {scan::kLeft, 0, 0x73, 0x9B},
    {0x4D, 0, 0x74, 0x9D},    {0x47, 0, 0x77, 0x97},    {0x4F, 0, 0x75, 0x9F},
    {0x49, 0, 0x84, 0x99},    {0x51, 0, 0x76, 0xA1},    {0x52, 0, 0x92, 0xA2},
    {0x53, 0, 0x93, 0xA3},    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69},
    {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C},
    {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B},
    {0x86, 0x88, 0x8A, 0x8C},
}};

Named function_key(int number) {  // 1-12
  return static_cast<Named>(static_cast<int>(Named::f1) + number - 1);
}

constexpr int kShift = 2, kCtrl = 5;  // xterm modifier parameters

// `modifier` is xterm's parameter: 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8. The PC ranks
// Alt over Ctrl over Shift, and gives the plain key where it has no code for the combination.
std::uint8_t scan_for(Named key, int modifier) {
  const ScanCodes& codes = kScanCodes[static_cast<std::size_t>(key)];
  const int bits = modifier >= 2 && modifier <= 16 ? modifier - 1 : 0;
  if ((bits & 10) != 0 && codes.alt != 0) return codes.alt;
  if ((bits & 4) != 0 && codes.ctrl != 0) return codes.ctrl;
  if ((bits & 1) != 0 && codes.shift != 0) return codes.shift;
  return codes.plain;
}

Step named_key(std::size_t length, Named key, int modifier) {
  return extended(length, scan_for(key, modifier));
}

// Scan codes of the letter keys a-z, for Alt+letter.
constexpr std::array<std::uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

std::optional<std::uint8_t> alt_scan(char c) {
  if (c >= 'a' && c <= 'z') return kLetterScan[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetterScan[c - 'A'];
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(0x78 + (c - '1'));
  if (c == '0') return 0x81;
  if (c == '-') return 0x82;
  if (c == '=') return 0x83;
  return std::nullopt;
}

// The step for a sequence that did not end with a final byte; nullopt when it did.
std::optional<Step> unfinished(const Sequence& seq, bool at_end) {
  switch (seq.state) {
    case Sequence::State::complete:
      return std::nullopt;
    case Sequence::State::incomplete:
      return at_end ? unknown(seq.length) : wait();
    case Sequence::State::broken:
      return unknown(seq.length);
    case Sequence::State::overlong:
      break;
  }
  Step step = unknown(seq.length);
  step.overlong = true;
  return step;
}

// --- sequence meaning ----------------------------------------------------------------------

// Final letters shared by CSI and SS3: arrows, Home, End, F1-F4.
std::optional<Named> letter_key(char c) {
  switch (c) {
    case 'A':
      return Named::up;
    case 'B':
      return Named::down;
    case 'C':
      return Named::right;
    case 'D':
      return Named::left;
    case 'H':
      return Named::home;
    case 'F':
      return Named::end;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return function_key(c - 'P' + 1);
    default:
      return std::nullopt;
  }
}

// rxvt's lower-case arrows: CSI a-d with Shift, SS3 a-d with Ctrl.
std::optional<Named> rxvt_arrow(char c) {
  return c >= 'a' && c <= 'd' ? letter_key(static_cast<char>(c - 'a' + 'A')) : std::nullopt;
}

std::optional<Named> tilde_key(int code) {
  switch (code) {
    case 1:
    case 7:
      return Named::home;
    case 2:
      return Named::insert;
    case 3:
      return Named::del;
    case 4:
    case 8:
      return Named::end;
    case 5:
      return Named::page_up;
    case 6:
      return Named::page_down;
    case 23:
    case 24:
      return function_key(code - 12);
    default:
      break;
  }
  if (code >= 11 && code <= 15) return function_key(code - 10);
  if (code >= 17 && code <= 21) return function_key(code - 11);
  return std::nullopt;
}

// xterm puts the modifier in the second field; rxvt marks it with the final byte.
int tilde_modifier(char final_byte, const Params& params) {
  switch (final_byte) {
    case '^':
      return kCtrl;
    case '$':
      return kShift;
    case '@':
      return kCtrl + 1;  // Ctrl+Shift
    default:
      return params.get(1, 1);
  }
}

Step tilde_sequence(std::size_t length, const Params& params, char final_byte) {
  const int code = params.get(0, 0);
  if (final_byte == '~' && (code == 200 || code == 201)) return drop(length);  // paste marks
  const auto named = tilde_key(code);
  return named ? named_key(length, *named, tilde_modifier(final_byte, params)) : unknown(length);
}

// CSI r ; c R answers the cursor query. Unasked, it is dropped, save the one shape that
// xterm also sends for a modified F3 (CSI 1 ; m R).
Step r_sequence(std::size_t length, const Params& params, bool cursor_awaited) {
  if (params.count < 2) return named_key(length, function_key(3), 1);
  const std::optional<CursorReport> report = cursor_report_in(params);
  if (!report) return unknown(length);
  if (cursor_awaited) return event(length, DecodedEvent::cursor_answer(*report));
  const int modifier = report->column;
  if (report->row == 1 && modifier >= 2 && modifier <= 16) {
    return named_key(length, function_key(3), modifier);
  }
  return drop(length);
}

// A report is read whole and dropped; a mode's report is handed on.
std::optional<Step> csi_report(const Sequence& seq) {
  const CsiReply reply = csi_reply(seq);
  switch (reply.kind) {
    case CsiReply::Kind::not_one:
      return std::nullopt;
    case CsiReply::Kind::dropped:
      return drop(seq.length);
    case CsiReply::Kind::mode:
      break;
  }
  return event(seq.length, DecodedEvent::mode_answer(reply.mode));
}

Step csi_sequence(const Sequence& seq, bool cursor_awaited) {
  if (const auto step = csi_report(seq)) return *step;
  const Params params = parse_params(seq.body);
  const char f = seq.final_byte;
  if (!params.valid) return unknown(seq.length);
  if (f == 'R') return r_sequence(seq.length, params, cursor_awaited);
  if (f == '~' || f == '^' || f == '$' || f == '@') return tilde_sequence(seq.length, params, f);
  if (f == 'Z') return extended(seq.length, scan::kShiftTab);
  if (const auto named = rxvt_arrow(f)) return named_key(seq.length, *named, kShift);
  if (const auto named = letter_key(f)) return named_key(seq.length, *named, params.get(1, 1));
  return unknown(seq.length);
}

// The keypad in application mode: SS3 M is Enter, SS3 j-y the keypad's characters.
std::optional<std::uint8_t> keypad_character(char c) {
  constexpr std::string_view kKeypad = "*+,-./0123456789";
  if (c == 'M') return key::kEnter;
  if (c == 'X') return '=';
  if (c >= 'j' && c <= 'y') return static_cast<std::uint8_t>(kKeypad[c - 'j']);
  return std::nullopt;
}

Step ss3_sequence(const Sequence& seq) {
  const Params params = parse_params(seq.body);
  const char f = seq.final_byte;
  if (!params.valid) return unknown(seq.length);
  // Older terminals send the modifier alone (SS3 5 D), xterm as the second field.
  const int modifier = params.count == 1 ? params.get(0, 1) : params.get(1, 1);
  if (const auto named = letter_key(f)) return named_key(seq.length, *named, modifier);
  if (const auto named = rxvt_arrow(f)) return named_key(seq.length, *named, kCtrl);
  if (const auto c = keypad_character(f)) return key(seq.length, *c);
  return unknown(seq.length);
}

// --- the decoders, by first byte ----------------------------------------------------------

// The Linux console's F1-F5: CSI [ A to CSI [ E.
Step linux_function_key(std::string_view bytes, bool at_end) {
  if (bytes.size() == 3) return at_end ? unknown(3) : wait();
  const char c = bytes[3];
  if (c >= 'A' && c <= 'E') return named_key(4, function_key(c - 'A' + 1), 1);
  return unknown(is_final_byte(c) ? 4 : 3);
}

// A lone "ESC [" is Esc, then '[' as typed.
// Cut off by a pause, what only answers look like is dropped rather than taken for a key.
Step decode_csi(std::string_view bytes, bool at_end, bool cursor_awaited) {
  if (bytes.size() == 2) return at_end ? key(1, kEsc) : wait();
  if (bytes[2] == '[') return linux_function_key(bytes, at_end);
  const Sequence seq = scan_sequence(bytes, 2);
  if (at_end && seq.state == Sequence::State::incomplete && is_answer_start(seq.body)) {
    return drop(seq.length);
  }
  if (const auto step = unfinished(seq, at_end)) return *step;
  return csi_sequence(seq, cursor_awaited);
}

// A lone "ESC O" is Alt+O.
Step decode_ss3(std::string_view bytes, bool at_end) {
  if (bytes.size() == 2) return at_end ? extended(2, *alt_scan('O')) : wait();
  const Sequence seq = scan_sequence(bytes, 2);
  if (const auto step = unfinished(seq, at_end)) return *step;
  return ss3_sequence(seq);
}

// ESC P and ESC X are also Alt+P and Alt+X, which keys typed fast may follow. A reply comes
// whole, ended by BEL or ST, in one burst: only that is dropped. Without its end before a
// pause or a bare ESC they are the keys typed. One longer than any reply is dropped as it
// comes, as the other strings are.
Step decode_alt_key_or_string(std::string_view bytes, bool at_end) {
  const StringEnd end = find_string_end(bytes);
  if (end.kind == StringEnd::Kind::ended) return drop(end.length);
  if (end.kind == StringEnd::Kind::bare_esc) return extended(2, *alt_scan(bytes[1]));
  if (bytes.size() >= kLongestHeldString) return open_string(2);
  if (!at_end) return wait();
  return extended(2, *alt_scan(bytes[1]));
}

// ESC with a string opener and more bytes in the same burst is a reply string, dropped up to
// its end. Alone before a pause it is what was typed: Esc and the character.
Step decode_string_start(std::string_view bytes, bool at_end) {
  if (bytes.size() > 2) return open_string(2);
  if (!at_end) return wait();
  if (const auto scan = alt_scan(bytes[1])) return extended(2, *scan);
  return key(1, kEsc);
}

// ESC starts a sequence, or with a letter, a digit, '-' or '=' after it is that key with Alt
// (what a terminal sends for Alt). Before any other byte (ESC, Enter, punctuation, text) it
// is Esc on its own, and decoding goes on with that byte: ESC ESC is Esc, then ESC afresh.
// The cursor colour's answer, awaited, is handed on; otherwise it is a reply string as any.
Step decode_escape(std::string_view bytes, bool at_end, const AwaitedKinds& awaited) {
  if (bytes.size() == 1) return at_end ? key(1, kEsc) : wait();
  if (bytes[1] == ']' && awaited.colour) {
    const ColourReply reply = scan_colour_reply(bytes);
    if (reply.state == ColourReply::State::complete) {
      return event(reply.length, DecodedEvent::colour_answer(std::string(reply.colour)));
    }
    if (reply.state == ColourReply::State::prefix && !at_end) return wait();
  }
  if (bytes[1] == '[') return decode_csi(bytes, at_end, awaited.cursor);
  if (bytes[1] == 'O') return decode_ss3(bytes, at_end);
  if (bytes[1] == 'P' || bytes[1] == 'X') return decode_alt_key_or_string(bytes, at_end);
  if (opens_reply_string(bytes[1])) return decode_string_start(bytes, at_end);
  if (const auto scan = alt_scan(bytes[1])) return extended(2, *scan);
  return key(1, kEsc);
}

Step decode_ascii(std::uint8_t byte) {
  if (byte == key::kNone) return extended(1, scan::kCtrlAt);  // the PC gives 0 with scan 03h
  if (byte == key::kDelete) return key(1, key::kBackspace);   // DEL is Backspace, as 08h is
  return key(1, byte);
}

// A character in the terminal's set, as its code page byte. One the code page lacks is the
// key that says so; a malformed one (up to the byte that broke it, which is decoded afresh)
// and a picture of a control byte are dropped.
Step decode_text(std::string_view bytes, bool at_end, const Charset& charset) {
  const Charset::Typed typed = charset.decode_key(bytes);
  if (typed.incomplete) return at_end ? drop(typed.length) : wait();
  if (typed.lacking) return extended(typed.length, scan::kLackingCharacter);
  return typed.byte ? key(typed.length, *typed.byte) : drop(typed.length);
}

// `at_end`: no more bytes can join these, so a prefix is decided as it stands.
// `awaited`: the answers that bytes of their shape are taken for.
Step decode_one(std::string_view bytes, bool at_end, const AwaitedKinds& awaited,
                const Charset& charset) {
  const auto byte = static_cast<std::uint8_t>(bytes.front());
  if (byte == kEsc) return decode_escape(bytes, at_end, awaited);
  if (byte < 0x80) return decode_ascii(byte);
  return decode_text(bytes, at_end, charset);
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, Clock::time_point now) {
  if (bytes.empty()) return;
  // After a pause what is already here is complete as it stands: a lone ESC there is Esc,
  // and the bytes now arriving start afresh.
  // The start of an awaited answer is not sealed: its rest may come after any pause.
  if (now - last_byte_time_ >= kEscTimeout) {
    skip_overlong_tail();
    skipping_ = false;
    skip_reply_string(true);  // an unended string ends at a pause
    in_string_ = false;
    const std::size_t tail = unfinished_tail();
    sealed_ = tail != std::string::npos && awaited_answer_at(tail, now) ? tail : pending_.size();
  }
  pending_.append(bytes);
  last_byte_time_ = now;
}

std::optional<DecodedEvent> KeyDecoder::next(Clock::time_point now) {
  for (;;) {
    if (const std::optional<std::uint8_t> c = take_printable()) {
      return DecodedEvent::keystroke({*c, 0}, std::string(1, static_cast<char>(*c)));
    }
    skip_overlong_tail();
    const bool timed_out = now - last_byte_time_ >= kEscTimeout;
    const bool at_end = sealed_ > 0 || timed_out;
    if (!skip_reply_string(at_end)) return std::nullopt;
    if (pending_.empty()) return std::nullopt;
    if (sealed_ == 0 && timed_out && awaited_answer_at(0, now)) return std::nullopt;
    Step step = decode_one(window(0), at_end, awaited_.at(now), *charset_);
    if (step.incomplete) return std::nullopt;
    if (step.event && step.event->kind == DecodedEvent::Kind::key) {
      step.event->typed.assign(pending_.view().substr(0, step.length));
    }
    consume(step.length);
    skipping_ = step.overlong;
    in_string_ = step.opens_string;
    if (!step.event || !counts(*step.event, now)) continue;
    return step.event;
  }
}

// A key always counts; an answer only while its query is awaited, which it then ends.
bool KeyDecoder::counts(const DecodedEvent& event, Clock::time_point now) {
  switch (event.kind) {
    case DecodedEvent::Kind::key:
      return true;
    case DecodedEvent::Kind::cursor_report:
      return awaited_.take_cursor(now);
    case DecodedEvent::Kind::mode_report:
      return awaited_.take_mode(event.mode.mode, now);
    case DecodedEvent::Kind::cursor_colour:
      return awaited_.take_cursor_colour(now);
  }
  return false;
}

std::optional<std::uint8_t> KeyDecoder::take_printable() {
  if (skipping_ || in_string_ || pending_.empty()) return std::nullopt;
  const char c = pending_.front();
  if (c < 0x20 || c >= 0x7F) return std::nullopt;
  consume(1);
  return static_cast<std::uint8_t>(c);
}

std::string KeyDecoder::take_printable_run(std::size_t limit) {
  if (skipping_ || in_string_) return {};
  const std::string_view bytes = pending_.view().substr(0, limit);
  std::size_t length = 0;
  while (length < bytes.size() && bytes[length] >= 0x20 && bytes[length] < 0x7F) ++length;
  std::string run(bytes.substr(0, length));
  consume(length);
  return run;
}

// Only the last step can be a prefix; the bytes before it are walked to find where it starts.
// Bytes being skipped after an overlong sequence are printable ASCII, complete either way.
std::optional<KeyDecoder::Clock::time_point> KeyDecoder::deadline() const {
  if (in_string_) {
    // Only an ESC that may open the string's ST waits; the rest of a string waits for nothing.
    if (!pending_.empty()) return last_byte_time_ + kEscTimeout;
    return std::nullopt;
  }
  const std::size_t tail = unfinished_tail();
  if (tail == std::string::npos) return std::nullopt;
  const Clock::time_point esc_deadline = last_byte_time_ + kEscTimeout;
  if (!awaited_answer_at(tail, Clock::time_point::min())) return esc_deadline;
  const Clock::time_point until = *awaited_.until();
  if (until == Clock::time_point::max()) return std::nullopt;
  return std::max(esc_deadline, until);
}

std::size_t KeyDecoder::unfinished_tail() const {
  std::size_t pos = 0;
  while (pos < pending_.size()) {
    const Step step = decode_one(window(pos), pos < sealed_, awaited_.asked(), *charset_);
    if (step.incomplete) return pos;
    pos += step.length;
  }
  return std::string::npos;
}

bool KeyDecoder::awaited_answer_at(std::size_t pos, Clock::time_point now) const {
  return may_become_answer(pending_.view().substr(pos), awaited_.at(now));
}

std::string_view KeyDecoder::window(std::size_t pos) const {
  std::string_view bytes = pending_.view();
  bytes.remove_prefix(pos);
  return pos < sealed_ ? bytes.substr(0, sealed_ - pos) : bytes;
}

void KeyDecoder::consume(std::size_t count) {
  pending_.pop_front(count);
  sealed_ -= std::min(sealed_, count);
}

// The body of a reply string, dropped as it comes, never past a pause: the bytes after one
// start afresh. False while a last ESC may still be the start of its ST.
bool KeyDecoder::skip_reply_string(bool at_end) {
  if (!in_string_) return true;
  const StringBody body = reply_string_body(window(0), at_end);
  consume(body.length);
  in_string_ = body.open;
  return !body.waits;
}

// The rest of an overlong sequence: body bytes up to and including its final byte. Any
// other byte ends it and is decoded as usual.
void KeyDecoder::skip_overlong_tail() {
  while (skipping_ && !pending_.empty()) {
    const char c = pending_.front();
    if (is_body_byte(c) || is_final_byte(c)) consume(1);
    if (!is_body_byte(c)) skipping_ = false;
  }
}

}  // namespace host
