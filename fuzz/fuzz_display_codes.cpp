// The display-code reader on any bytes, and gzview's renderings and check of them.
//
// Checked: the tokens cover the input exactly, in order, none empty; a colour token is "@X"
// and two upper-case hexadecimal digits whose value is its attribute; clear screen and pause
// are their codes; a malformed colour starts with "@X" or "@x"; and no text token holds a
// code that the reader would have taken (read on its own, it is one text token again).
// The renderings hold no control byte but CR LF and their own SGR, clear-screen and home
// sequences: the code page 437 one then its SAUCE record, whose size field is the bytes
// before it; the UTF-8 one nothing but PC glyphs between those. The caller's screen keeps
// its cursor on the screen; the check's findings come in line order, as printable ASCII.
// The walk fed in pieces of any sizes (the carried tail moved to the front, as the file
// reader does) gives the events of the walk of the whole, and the HTML page ends whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/display_codes.h"
#include "fuzz/glyphs.h"
#include "fuzz/terminal_model.h"
#include "viewer/ansi_rendering.h"
#include "viewer/caller_screen.h"
#include "viewer/display_check.h"
#include "viewer/display_walk.h"
#include "viewer/html_rendering.h"

namespace {

using fuzzing::require;
using Kind = board::DisplayToken::Kind;

bool upper_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
  return c <= '9' ? c - '0' : c - 'A' + 10;
}

void check_token(const board::DisplayToken& token) {
  const std::string_view bytes = token.bytes;
  switch (token.kind) {
    case Kind::colour:
      require(bytes.size() == 4 && bytes.starts_with("@X") && upper_hex(bytes[2]) &&
                  upper_hex(bytes[3]),
              "a colour token that is no colour code");
      require(token.attribute == (hex_value(bytes[2]) << 4 | hex_value(bytes[3])),
              "a colour's attribute is not its digits");
      break;
    case Kind::clear_screen:
      require(bytes == "@CLS@", "clear screen is not @CLS@");
      break;
    case Kind::pause:
      require(bytes == "@PAUSE@", "pause is not @PAUSE@");
      break;
    case Kind::malformed_colour:
      require(bytes.starts_with("@X") || bytes.starts_with("@x"), "a malformed colour without @X");
      break;
    case Kind::text: {
      board::DisplayCodeReader again(bytes);
      const auto first = again.next();
      require(first && first->kind == Kind::text && first->bytes == bytes && !again.next(),
              "a text token holds a code");
      break;
    }
  }
}

void check_tokens(std::string_view input) {
  board::DisplayCodeReader reader(input);
  std::string joined;
  while (const auto token = reader.next()) {
    require(!token->bytes.empty(), "an empty token");
    require(token->bytes.data() == input.data() + joined.size(), "a token out of place");
    check_token(*token);
    joined += token->bytes;
  }
  require(joined == input, "the tokens do not cover the input");
}

// The length of one of a rendering's own sequences or of a CR LF at the front, else 0.
std::size_t own_sequence(std::string_view bytes) {
  for (const std::string_view fixed : {"\r\n", "\x1b[2J", "\x1b[H"}) {
    if (bytes.starts_with(fixed)) return fixed.size();
  }
  if (!bytes.starts_with("\x1b[")) return 0;
  std::size_t end = 2;
  while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
    ++end;
  }
  return end < bytes.size() && bytes[end] == 'm' ? end + 1 : 0;
}

void check_cp437_rendering(std::string_view input) {
  const std::string out = viewer::render_ansi(input, {viewer::GlyphSet::cp437, "20261222"});
  require(out.size() >= 129, "no SAUCE record");
  const std::string_view body = std::string_view(out).substr(0, out.size() - 129);
  const std::string_view sauce = std::string_view(out).substr(body.size());
  require(sauce.starts_with("\x1aSAUCE00"), "the SAUCE record is not at the end");
  std::uint32_t size_field = 0;
  for (int i = 3; i >= 0; --i)
    size_field = size_field << 8 | static_cast<std::uint8_t>(sauce[91 + i]);
  require(size_field == body.size(), "the SAUCE size is not the rendering's");
  for (std::size_t i = 0; i < body.size();) {
    if (const std::size_t own = own_sequence(body.substr(i))) {
      i += own;
      continue;
    }
    const auto byte = static_cast<std::uint8_t>(body[i++]);
    require(byte >= 0x20 && byte != 0x7F, "a control byte in the code page 437 rendering");
  }
}

void check_utf8_rendering(std::string_view input) {
  const std::string out = viewer::render_ansi(input, {viewer::GlyphSet::utf8, ""});
  const std::string_view body = out;
  for (std::size_t i = 0; i < body.size();) {
    std::size_t step = own_sequence(body.substr(i));
    if (step == 0) step = fuzzing::glyph_length(body.substr(i));
    if (step == 0 && body[i] == ' ') step = 1;
    require(step > 0, "the UTF-8 rendering holds what is no glyph");
    i += step;
  }
}

class ScreenBounds final : public viewer::DisplayEvents {
 public:
  void text(std::string_view bytes) override { screen_.write(bytes), check(); }
  void colour(std::uint8_t attribute) override { screen_.set_attribute(attribute); }
  void clear_screen() override { screen_.clear(), check(); }
  void pause() override {}
  void line_end(viewer::LineEnd end) override {
    if (end != viewer::LineEnd::none) screen_.new_line();
    check();
  }

 private:
  void check() const {
    require(screen_.cursor_row() >= 1 && screen_.cursor_row() <= viewer::CallerScreen::kRows &&
                screen_.cursor_column() >= 1 &&
                screen_.cursor_column() <= viewer::CallerScreen::kColumns,
            "the caller's cursor left the screen");
  }
  viewer::CallerScreen screen_;
};

void check_findings(std::string_view input) {
  std::size_t last_line = 0;
  for (const viewer::Finding& finding : viewer::check_display(input)) {
    require(finding.line >= last_line && finding.line >= 1, "findings out of line order");
    last_line = finding.line;
    for (const char c : finding.message) require(c >= 0x20 && c < 0x7F, "an unprintable finding");
  }
}

// Every event as text, runs of text joined: how they are cut into calls may differ.
class EventLog final : public viewer::DisplayEvents {
 public:
  void text(std::string_view bytes) override { add('t', bytes); }
  void malformed_colour(std::string_view bytes, std::string_view as_written) override {
    add('m', std::string(bytes) + "|" + std::string(as_written));
  }
  void colour(std::uint8_t attribute) override { add('c', std::string(1, char(attribute))); }
  void clear_screen() override { add('l', ""); }
  void pause() override { add('p', ""); }
  void line_end(viewer::LineEnd end) override { add('e', std::string(1, char('0' + int(end)))); }
  const std::string& log() const { return log_; }

 private:
  void add(char kind, std::string_view bytes) {
    if (kind != 't' || last_ != 't') log_ += std::string("\n") + kind;
    log_ += bytes;
    last_ = kind;
  }
  std::string log_;
  char last_ = 0;
};

void check_pieces(std::string_view input) {
  EventLog whole;
  viewer::walk_display(input, whole);
  // Piece sizes from the input's own bytes, 1-64.
  EventLog pieces;
  viewer::DisplayWalk walk(pieces);
  std::string buffer;
  std::size_t at = 0;
  for (std::size_t i = 0; at < input.size(); ++i) {
    const std::size_t size = std::min<std::size_t>(
        input.size() - at, 1 + static_cast<std::uint8_t>(input[i % input.size()]) % 64);
    buffer.append(input.substr(at, size));
    at += size;
    const std::size_t taken = walk.feed(buffer);
    require(buffer.size() - taken <= viewer::DisplayWalk::kMostHeld, "too long a tail held");
    buffer.erase(0, taken);
  }
  walk.finish(buffer);
  require(pieces.log() == whole.log(), "the walk in pieces differs from the walk of the whole");
}

void check_html(std::string_view input) {
  const std::string page = viewer::render_html(input);
  require(page.starts_with("<!DOCTYPE html>\n") && page.ends_with("</body>\n</html>\n"),
          "the page is not whole");
  const std::string_view body = std::string_view(page).substr(page.find("<body>"));
  for (const char c : body) {
    const auto byte = static_cast<std::uint8_t>(c);
    require(byte >= 0x20 || c == '\n', "a control byte in the page");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_tokens(input);
  check_cp437_rendering(input);
  check_utf8_rendering(input);
  ScreenBounds screen;
  viewer::walk_display(input, screen);
  check_findings(input);
  check_pieces(input);
  check_html(input);
  return 0;
}
