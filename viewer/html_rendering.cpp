#include "viewer/html_rendering.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "terminal/pc_colours.h"
#include "viewer/caller_screen.h"
#include "viewer/display_title.h"
#include "viewer/glyph_tables.h"
#include "viewer/html_font.h"

namespace viewer {

// The page: a style sheet (the font as a data URL, a class per PC colour: fN ink, bN
// background, k blink), then for each screen a div of row divs, each row 16 pixels high and
// 80 cells of 8 pixels wide, its text in spans of one colour; a pause is a div of its own
// between the rows. Nothing in the page is fetched.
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

constexpr std::string_view kStyleRules =
    "\") format(\"woff\")}\n"
    "body{margin:0;background:#1c1c1c}\n"
    ".screen{width:640px;margin:0 0 16px;font:16px/16px \"cp437\",monospace}\n"
    ".screen>div{height:16px;white-space:pre}\n"
    ".screen>.pause{width:640px;height:24px;box-sizing:border-box;border-top:1px dashed #aaaaaa;"
    "color:#aaaaaa;font:16px/23px \"cp437\",monospace;text-align:center}\n"
    ".k{animation:blink 534ms step-end infinite}\n"
    "@keyframes blink{50%{color:transparent}}\n"
    "@media (prefers-reduced-motion:reduce){.k{animation:none}}\n";

constexpr std::string_view kPageBody = "</style>\n</head>\n<body>\n";
constexpr std::string_view kPageEnd = "</body>\n</html>\n";
constexpr std::string_view kPause =
    "<div class=\"pause\" role=\"separator\">@PAUSE@: the board waits for a key</div>\n";

constexpr char kDigits[] = "0123456789abcdef";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_number(OutputPiece& out, int value) {
  if (value >= 10) out.append(static_cast<char>('0' + value / 10));
  out.append(static_cast<char>('0' + value % 10));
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

class HtmlRendering final : public DisplayEvents {
 public:
  HtmlRendering(std::string_view title, const PieceSink& sink) : out_(sink) {
    out_.append(kPageStart);
    out_.put_glyphs(title, html_glyphs());
    append_style(out_);
    out_.append(kPageBody);
  }

  void text(std::string_view bytes) override {
    if (!screen_open_) begin_screen();
    while (!bytes.empty()) {
      open_row();
      if (span_ != attribute_) open_span();
      const std::size_t count =
          std::min(bytes.size(), static_cast<std::size_t>(kColumns - column_));
      out_.put_glyphs(bytes.substr(0, count), html_glyphs());
      column_ += static_cast<int>(count);
      bytes.remove_prefix(count);
      if (column_ == kColumns) next_row();  // the caller's screen wraps at once
    }
  }
  void colour(std::uint8_t attribute) override { attribute_ = attribute; }
  void clear_screen() override {
    if (screen_open_) end_screen();
    fill_ = attribute_;
    begin_screen();
  }
  // Between two rows; inside one, the row goes on below the break where it stood.
  void pause() override {
    if (!screen_open_) begin_screen();
    const bool inside_row = row_open_;
    if (inside_row) close_row();
    out_.append(kPause);
    if (inside_row) {
      open_row();
      for (int column = 0; column < column_; ++column) out_.append(' ');
    }
  }
  void line_end(LineEnd end) override {
    if (end == LineEnd::none) return;
    if (!screen_open_) begin_screen();
    next_row();
  }
  bool stopped() override { return out_.failed(); }

  bool finish() {
    if (screen_open_) end_screen();
    out_.append(kPageEnd);
    out_.flush();
    return !out_.failed();
  }

 private:
  void begin_screen() {
    out_.append("<div class=\"screen\">\n");
    screen_open_ = true;
    row_ = 1;
    column_ = 0;
    row_fill_ = fill_;
  }
  // The row the cursor stands on, and the rows below it to the screen's 25th.
  void end_screen() {
    close_row();
    while (row_ < kRows) {
      ++row_;
      close_row();
    }
    out_.append("</div>\n");
    screen_open_ = false;
  }
  void open_row() {
    if (row_open_) return;
    out_.append("<div class=\"b");
    append_number(out_, host::attribute_background(row_fill_));
    out_.append("\">");
    row_open_ = true;
  }
  void close_row() {
    open_row();
    if (span_ >= 0) out_.append("</span>");
    span_ = -1;
    out_.append("</div>\n");
    row_open_ = false;
  }
  // Rows 1-25 are the screen the clear filled; a row past them scrolls in in the colours
  // of the moment.
  void next_row() {
    close_row();
    ++row_;
    column_ = 0;
    row_fill_ = row_ <= kRows ? fill_ : static_cast<std::uint8_t>(attribute_);
  }
  void open_span() {
    if (span_ >= 0) out_.append("</span>");
    const auto attribute = static_cast<std::uint8_t>(attribute_);
    out_.append("<span class=\"f");
    append_number(out_, host::attribute_foreground(attribute));
    out_.append(" b");
    append_number(out_, host::attribute_background(attribute));
    if (host::attribute_blinks(attribute)) out_.append(" k");
    out_.append("\">");
    span_ = attribute_;
  }

  OutputPiece out_;
  int attribute_ = CallerScreen::kStartAttribute;
  std::uint8_t fill_ = CallerScreen::kStartAttribute;  // the colours of the screen's clear
  bool screen_open_ = false;
  bool row_open_ = false;
  int row_ = 1;     // the cursor's row in the screen, 1 up; past 25 once it scrolled
  int column_ = 0;  // 0-79
  std::uint8_t row_fill_ = CallerScreen::kStartAttribute;
  int span_ = -1;  // the attribute of the open span, -1 for none
};

}  // namespace

bool render_html(const DisplayInput& input, std::string_view title, const PieceSink& sink) {
  HtmlRendering rendering(title, sink);
  input(rendering);
  return rendering.finish();
}

std::string render_html(std::string_view file) {
  std::string out;
  render_html(whole_file(file), display_title(file), [&out](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

}  // namespace viewer
