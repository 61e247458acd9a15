// A display file as one standalone web page (HTML5, nothing fetched): each screen the
// caller's 80-column grid of cells in the PC's palette, drawn in an embedded subset of GNU
// Unifont that holds every code page 437 glyph in equal cells; blink as a CSS animation;
// each @CLS@ a new screen, each @PAUSE@ a visible break between rows. The rows are those a
// caller's screen fills: a line wraps as soon as column 80 is written, and a screen that
// runs past 25 rows goes on downwards (rows that scroll in take the colours of the moment,
// as on the caller's screen). Written as the file is walked, in fixed memory.
#pragma once

#include <string_view>

#include "viewer/display_walk.h"
#include "viewer/output_piece.h"

namespace viewer {

// Walks `input` once; `title` (code page 437) names the page. False when the sink failed.
bool render_html(const DisplayInput& input, std::string_view title, const PieceSink& sink);

// The whole page of a file held whole, its title found in it.
std::string render_html(std::string_view file);

}  // namespace viewer
