// A display file rendered as an ANSI stream: the board's codes become SGR colours, clear
// screen and nothing at a pause; lines end in CR LF. In code page 437 for ANSI editors and
// boards (bright colours as bold, the classic ANSI.SYS way, and a SAUCE record), or in UTF-8
// for a modern terminal or a web page (bright colours as 90-97, no SAUCE).
#pragma once

#include <string>
#include <string_view>

#include "viewer/display_walk.h"
#include "viewer/output_piece.h"

namespace viewer {

enum class GlyphSet { cp437, utf8 };

struct AnsiOptions {
  GlyphSet glyphs = GlyphSet::cp437;
  std::string_view date;  // the SAUCE date, CCYYMMDD
};

// Walks `input` once and hands the rendering to `sink` piece by piece; the SAUCE record's
// title and row count are gathered on the way. False when the sink failed.
bool render_ansi(const DisplayInput& input, const AnsiOptions& options, const PieceSink& sink);

// The whole rendering of a file held whole.
std::string render_ansi(std::string_view file, const AnsiOptions& options);

}  // namespace viewer
