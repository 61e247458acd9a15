// The terminal's answers: their shapes, read out of the bytes the terminal sends.
#include "terminal/terminal_answers.h"

#include <algorithm>

namespace host {

using escape::kEsc;

// What terminals send unasked-for keys never look like: a private marker (mode, device and
// cursor reports, mouse), or the finals of mode (y), status (n), device (c) and window (t)
// reports. A private mode's report is handed on.
CsiReply csi_reply(const escape::Sequence& seq) {
  const std::string_view body = seq.body;
  const char f = seq.final_byte;
  if (!body.empty() && escape::is_private_marker(body.front())) {
    if (f == 'y' && body.front() == '?' && body.back() == '$') {
      const escape::Params params = escape::parse_params(body.substr(1, body.size() - 2));
      if (params.valid && params.count == 2) {
        return {CsiReply::Kind::mode, {params.get(0, 0), params.values[1]}};
      }
    }
    return {CsiReply::Kind::dropped, {}};
  }
  if (f == 'y' || f == 'n' || f == 'c' || f == 't') return {CsiReply::Kind::dropped, {}};
  return {};
}

std::optional<CursorReport> cursor_report_in(const escape::Params& params) {
  if (params.count != 2) return std::nullopt;
  return CursorReport{params.get(0, 1), params.get(1, 1)};
}

bool is_answer_start(std::string_view body) {
  if (body.empty()) return false;
  if (escape::is_private_marker(body.front())) return true;
  return body.find(';') != body.npos && body.find_first_not_of("0123456789;") == body.npos;
}

namespace {

// CSI row ; column R or CSI ? mode ; state $ y, so far: digits, one ';', and for a mode's
// answer a '$' after the second field.
bool may_become_csi_answer(std::string_view body, const AwaitedKinds& awaited) {
  if (body.empty()) return true;
  const bool mode_form = body.front() == '?';
  if (mode_form ? !awaited.mode : !awaited.cursor) return false;
  if (mode_form) body.remove_prefix(1);
  int fields = 1;
  bool dollar = false;
  for (const char c : body) {
    if (dollar) return false;
    if (c >= '0' && c <= '9') continue;
    if (c == ';' && fields++ == 1) continue;
    if (c == '$' && mode_form && fields == 2) {
      dollar = true;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

bool may_become_answer(std::string_view bytes, const AwaitedKinds& awaited) {
  if (!awaited.any() || bytes.empty() || bytes.front() != kEsc) return false;
  if (bytes.size() == 1) return true;
  if (bytes[1] == ']') {
    return awaited.colour && scan_colour_reply(bytes).state == ColourReply::State::prefix;
  }
  if ((!awaited.cursor && !awaited.mode) || bytes.size() >= escape::kMaxSequence) return false;
  if (bytes[1] != '[') return false;
  return may_become_csi_answer(bytes.substr(2), awaited);
}

// The colour is written back to the terminal at the end, so only the bytes of colour names and
// values (rgb:cccc/cccc/cccc, #rrggbb, a name) pass, and no more than a colour needs; anything
// else is an ordinary reply string, dropped.
namespace {

constexpr std::string_view kColourReplyStart = "\x1b]12;";

bool is_colour_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' ||
         c == '/' || c == '#' || c == '.';
}

}  // namespace

ColourReply scan_colour_reply(std::string_view bytes) {
  using State = ColourReply::State;
  const std::size_t start = kColourReplyStart.size();
  const std::size_t head = std::min(bytes.size(), start);
  if (bytes.substr(0, head) != kColourReplyStart.substr(0, head)) return {};
  std::size_t end = head;
  while (end < bytes.size() && is_colour_byte(bytes[end])) ++end;
  const std::string_view colour = bytes.substr(head, end - head);
  if (colour.size() > kLongestCursorColour) return {};
  if (end == bytes.size()) return {State::prefix, 0, {}};
  if (colour.empty()) return {};
  if (bytes[end] == '\a') return {State::complete, end + 1, colour};
  if (bytes[end] != kEsc) return {};
  if (end + 1 == bytes.size()) return {State::prefix, 0, {}};
  if (bytes[end + 1] == '\\') return {State::complete, end + 2, colour};
  return {};
}

bool opens_reply_string(char c) {
  return c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_';
}

// A reply comes whole, ended by BEL or ST, in one burst; no reply holds a bare ESC.
StringEnd find_string_end(std::string_view bytes) {
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    if (bytes[i] == '\a') return {StringEnd::Kind::ended, i + 1};
    if (bytes[i] != kEsc || i + 1 == bytes.size()) continue;
    if (bytes[i + 1] == '\\') return {StringEnd::Kind::ended, i + 2};
    return {StringEnd::Kind::bare_esc, 0};
  }
  return {};
}

StringBody reply_string_body(std::string_view bytes, bool at_end) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\a') return {i + 1, false, false};
    if (bytes[i] != kEsc) continue;
    if (i + 1 == bytes.size())
      return at_end ? StringBody{i + 1, false, false} : StringBody{i, true, true};
    return {bytes[i + 1] == '\\' ? i + 2 : i, false, false};
  }
  return {bytes.size(), !at_end, false};
}

}  // namespace host
