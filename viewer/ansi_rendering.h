// A display file rendered as an ANSI stream: the board's codes become SGR colours, clear
// screen and nothing at a pause; lines end in CR LF. In code page 437 for ANSI editors and
// boards (bright colours as bold, the classic ANSI.SYS way, and a SAUCE record), or in UTF-8
// for a modern terminal or a web page (bright colours as 90-97, no SAUCE).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace viewer {

enum class GlyphSet { cp437, utf8 };

struct AnsiOptions {
  GlyphSet glyphs = GlyphSet::cp437;
  std::string_view date;  // the SAUCE date, CCYYMMDD
};

// Hands the rendering to `sink` piece by piece, so that a large file is never held twice.
using AnsiSink = std::function<void(std::string_view)>;
void render_ansi(std::string_view file, const AnsiOptions& options, const AnsiSink& sink);

// The whole rendering at once.
std::string render_ansi(std::string_view file, const AnsiOptions& options);

}  // namespace viewer
