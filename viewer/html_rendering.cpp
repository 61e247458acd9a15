#include "viewer/html_rendering.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <string>

#include "terminal/pc_colours.h"
#include "viewer/caller_screen.h"
#include "viewer/display_title.h"
#include "viewer/glyph_tables.h"
#include "viewer/html_font.h"

namespace viewer {

// The page: a style sheet (the font as a data URL, a class per PC colour: fN ink, bN
// background, k blink), then each screen a block in its clear's background whose rows are
// lines of preformatted text, 80 cells of half an em and one em high, in spans of one
// colour that run on across rows:
//   <div class="screen bN">          a screen, the clear's background
//   text LF                          a row of rows 1-25, ended
//   <div class="bN">text</div>       a row past the 25th that scrolled in in another
//                                    background than the clear's
//   <div class="pause" ...>          a pause, between two rows
//   <div style="height:Nem"></div>   the rows left empty to the 25th
// The font size is 16 px, less in a window narrower than the 640 pixels of a screen (2.5%
// of its width): every length is in em, so the grid shrinks whole. Nothing is fetched.
namespace {

constexpr int kColumns = CallerScreen::kColumns;
constexpr int kRows = CallerScreen::kRows;

constexpr std::string_view kPageStart =
    "<!DOCTYPE html>\n"
    "<html>\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width\">\n"
    "<title>";

// The font's licence travels with it: its own name records keep it too.
constexpr std::string_view kStyleStart =
    "</title>\n"
    "<style>\n"
    "/* Code page 437 glyphs from GNU Unifont, Copyright 1998-2022 Roman Czyborra, Paul Hardy,\n"
    "   Qianqian Fang, Andrew Miller, Johnnie Weaver, David Corbett, Nils Moskopp, Rebecca\n"
    "   Bettencourt, et al.: SIL Open Font License 1.1, or GNU GPL 2 or later with the GNU\n"
    "   font embedding exception. */\n"
    "@font-face{font-family:\"cp437\";src:url(\"data:font/woff;base64,";

// The font size falls back to the window's width (vw) where the body's (cqw, which leaves
// out a scroll bar) is not known.
constexpr std::string_view kStyleRules =
    "\") format(\"woff\")}\n"
    "body{margin:0;background:#1c1c1c;container-type:inline-size}\n"
    ".screen{width:40em;margin:0 auto 1em;font:16px/1 \"cp437\",monospace;"
    "font-size:min(16px,2.5vw);font-size:min(16px,2.5cqw);white-space:pre}\n"
    ".screen>div{height:1em}\n"
    ".screen>.pause{height:1.5em;box-sizing:border-box;border-top:1px dashed #aaaaaa;"
    "background:#1c1c1c;color:#aaaaaa;line-height:calc(1.5em - 1px);text-align:center}\n"
    ".k{animation:blink 534ms step-end infinite}\n"
    "@keyframes blink{50%{color:transparent}}\n"
    "@media (prefers-reduced-motion:reduce){.k{animation:none}}\n";

constexpr std::string_view kPageBody = "</style>\n</head>\n<body>\n";
constexpr std::string_view kPageEnd = "</body>\n</html>\n";
constexpr std::string_view kPause =
    "<div class=\"pause\" role=\"separator\">@PAUSE@: the board waits for a key</div>";

constexpr char kDigits[] = "0123456789abcdef";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// In decimal, as std::to_string writes it.
void append_number(OutputPiece& out, int value) {
  char digits[16];
  const char* end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  out.append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void append_colour(OutputPiece& out, unsigned rgb) {
  out.append('#');
  for (int shift = 20; shift >= 0; shift -= 4) out.append(kDigits[(rgb >> shift) & 0xF]);
}

void append_base64(OutputPiece& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      group = group << 8 | (j < count ? static_cast<std::uint8_t>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      out.append(j <= count ? kBase64[(group >> (18 - 6 * j)) & 0x3F] : '=');
    }
  }
}

// A class for each of the first `count` PC colours: .fN{color:...} or .bN{background:...}.
void append_colour_classes(OutputPiece& out, char prefix, std::string_view property, int count) {
  for (int colour = 0; colour < count; ++colour) {
    out.append('.');
    out.append(prefix);
    append_number(out, colour);
    out.append('{');
    out.append(property);
    out.append(':');
    append_colour(out, host::kVgaPalette[colour]);
    out.append("}\n");
  }
}

void append_style(OutputPiece& out) {
  out.append(kStyleStart);
  append_base64(out, cp437_font_woff());
  out.append(kStyleRules);
  append_colour_classes(out, 'f', "color", 16);
  append_colour_classes(out, 'b', "background", 8);
}

// The page's start, held back with the body written so far until the title is known.
class PageStart {
 public:
  PageStart(std::string_view fallback_title, const PieceSink& sink)
      : fallback_(fallback_title), sink_(sink) {}

  // The body's sink: held until the start is written.
  bool take(std::string_view piece) {
    if (written_) return sink_(piece);
    held_.append(piece);
    return true;
  }
  DisplayEvents& title_finder() { return finder_; }
  // Writes the start once the title is found, the lines to look in are gone or the page
  // held is too long. False when the sink failed.
  bool consider(std::size_t lines) {
    if (written_ || (!finder_.stopped() && lines < kTitleLines && held_.size() < kMostHeld)) {
      return true;
    }
    return write();
  }
  bool write() {
    if (written_) return true;
    written_ = true;
    OutputPiece out(sink_);
    out.append(kPageStart);
    const std::string& title = finder_.title().empty() ? fallback_ : finder_.title();
    out.put_glyphs(title, html_glyphs());
    append_style(out);
    out.append(kPageBody);
    out.flush();
    const bool sent = !out.failed() && sink_(held_);
    std::string().swap(held_);
    return sent;
  }
  bool written() const { return written_; }

 private:
  std::string fallback_;
  const PieceSink& sink_;
  TitleFinder finder_;
  std::string held_;
  bool written_ = false;
};

class HtmlRendering final : public DisplayEvents {
 public:
  HtmlRendering(std::string_view fallback_title, const PieceSink& sink)
      : start_(fallback_title, sink),
        out_([this](std::string_view piece) { return start_.take(piece); }) {}

  void text(std::string_view bytes) override {
    if (!start_.written()) {
      start_.title_finder().text(bytes);
      if (!start_.consider(lines_)) failed_ = true;
    }
    if (!screen_open_) begin_screen();
    while (!bytes.empty()) {
      start_row();
      if (span_ != attribute_) open_span();
      const std::size_t count =
          std::min(bytes.size(), static_cast<std::size_t>(kColumns - column_));
      out_.put_glyphs(bytes.substr(0, count), html_glyphs());
      column_ += static_cast<int>(count);
      bytes.remove_prefix(count);
      if (column_ == kColumns) next_row();  // the caller's screen wraps at once
    }
  }
  void colour(std::uint8_t attribute) override {
    attribute_ = attribute;
    if (!start_.written()) start_.title_finder().colour(attribute);
  }
  void clear_screen() override {
    if (!start_.written()) start_.title_finder().clear_screen();
    if (screen_open_) end_screen();
    fill_ = static_cast<std::uint8_t>(attribute_);
    begin_screen();
  }
  // Between two rows; inside one, the row goes on below the break where it stood.
  void pause() override {
    if (!start_.written()) start_.title_finder().pause();
    if (!screen_open_) begin_screen();
    const bool inside_row = column_ > 0;
    close_span();
    close_row_block();
    out_.append(kPause);
    if (inside_row) {
      row_started_ = false;
      start_row();
      for (int column = 0; column < column_; ++column) out_.append(' ');
    }
  }
  void line_end(LineEnd end) override {
    if (!start_.written()) {
      start_.title_finder().line_end(end);
      if (!start_.consider(++lines_)) failed_ = true;
    }
    if (end == LineEnd::none) return;
    if (!screen_open_) begin_screen();
    next_row();
  }
  bool stopped() override { return failed_ || out_.failed(); }

  bool finish() {
    if (screen_open_) end_screen();
    out_.append(kPageEnd);
    if (!start_.written()) {
      out_.flush();
      if (!start_.write()) failed_ = true;
    }
    out_.flush();
    return !stopped();
  }

 private:
  void begin_screen() {
    out_.append("<div class=\"screen b");
    append_number(out_, host::attribute_background(fill_));
    out_.append("\">");
    screen_open_ = true;
    row_ = 1;
    column_ = 0;
    row_fill_ = fill_;
    row_started_ = false;
  }
  // The row the cursor stands on, and the rows below it to the screen's 25th.
  void end_screen() {
    close_span();
    if (column_ == 0 && !row_block_) {
      // The cursor's row is empty: it takes its place all the same.
      empty_rows(row_ <= kRows ? kRows - row_ + 1 : 1, row_fill_);
    } else {
      close_row_block();
      empty_rows(kRows - row_, fill_);
    }
    out_.append("</div>\n");
    screen_open_ = false;
  }
  // A row past the 25th that scrolled in in another background is a block of its own;
  // the others are lines on the screen's background.
  void start_row() {
    if (row_started_) return;
    row_started_ = true;
    if (row_ <= kRows || background(row_fill_) == background(fill_)) return;
    close_span();
    out_.append("<div class=\"b");
    append_number(out_, background(row_fill_));
    out_.append("\">");
    row_block_ = true;
  }
  void close_row_block() {
    if (!row_block_) return;
    close_span();
    out_.append("</div>");
    row_block_ = false;
  }
  // Rows 1-25 are the screen the clear filled; a row past them scrolls in in the colours
  // of the moment.
  void next_row() {
    start_row();
    if (row_block_) {
      close_row_block();
    } else {
      out_.append('\n');
    }
    ++row_;
    column_ = 0;
    row_fill_ = row_ <= kRows ? fill_ : static_cast<std::uint8_t>(attribute_);
    row_started_ = false;
  }
  void empty_rows(int rows, std::uint8_t attribute) {
    if (rows <= 0) return;
    out_.append("<div");
    if (background(attribute) != background(fill_)) {
      out_.append(" class=\"b");
      append_number(out_, background(attribute));
      out_.append('"');
    }
    if (rows > 1) {
      out_.append(" style=\"height:");
      append_number(out_, rows);
      out_.append("em\"");
    }
    out_.append("></div>");
  }
  void open_span() {
    close_span();
    const auto attribute = static_cast<std::uint8_t>(attribute_);
    out_.append("<span class=\"f");
    append_number(out_, host::attribute_foreground(attribute));
    out_.append(" b");
    append_number(out_, background(attribute));
    if (host::attribute_blinks(attribute)) out_.append(" k");
    out_.append("\">");
    span_ = attribute_;
  }
  void close_span() {
    if (span_ >= 0) out_.append("</span>");
    span_ = -1;
  }
  static int background(std::uint8_t attribute) { return host::attribute_background(attribute); }

  PageStart start_;
  OutputPiece out_;
  bool failed_ = false;
  std::size_t lines_ = 0;  // lines ended, while the title is looked for
  int attribute_ = CallerScreen::kStartAttribute;
  std::uint8_t fill_ = CallerScreen::kStartAttribute;  // the colours of the screen's clear
  bool screen_open_ = false;
  int row_ = 1;     // the cursor's row in the screen, 1 up; past 25 once it scrolled
  int column_ = 0;  // 0-79
  std::uint8_t row_fill_ = CallerScreen::kStartAttribute;
  bool row_started_ = false;  // something drew on the cursor's row
  bool row_block_ = false;    // the cursor's row is a block of its own background
  int span_ = -1;             // the attribute of the open span, -1 for none
};

}  // namespace

bool render_html(const DisplayInput& input, std::string_view fallback_title,
                 const PieceSink& sink) {
  HtmlRendering rendering(fallback_title, sink);
  input(rendering);
  return rendering.finish();
}

std::string render_html(std::string_view file) {
  std::string out;
  render_html(whole_file(file), "", [&out](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

}  // namespace viewer
