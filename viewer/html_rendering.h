// A display file as one standalone web page (HTML5, nothing fetched): each screen the
// caller's 80-column grid of cells in the PC's palette, drawn in an embedded subset of GNU
// Unifont that holds every code page 437 glyph in equal cells; blink as a CSS animation;
// each @CLS@ a new screen, each @PAUSE@ a visible break between rows. The rows are those a
// caller's screen fills: a line wraps as soon as column 80 is written, and a screen that
// runs past 25 rows goes on downwards (rows that scroll in take the colours of the moment,
// as on the caller's screen). The screens stand centred in a wide window and shrink to the
// width of a narrow one, their cells kept. Written as the file is walked, in one pass and
// fixed memory.
#pragma once

#include <cstddef>
#include <string_view>

#include "viewer/display_walk.h"
#include "viewer/output_piece.h"

namespace viewer {

// The page is titled by the file's first bulletin board name line (viewer/display_title.h)
// among its first kTitleLines lines, else by `fallback_title`; both code page 437. The
// page's start waits for that answer, held in memory, the title line's end at the latest
// once kMostHeld bytes of the page are held.
inline constexpr std::size_t kTitleLines = 100;
inline constexpr std::size_t kMostHeld = 1 << 20;

// Walks `input` once. False when the sink failed.
bool render_html(const DisplayInput& input, std::string_view fallback_title, const PieceSink& sink);

// The whole page of a file held whole, untitled unless it has a board name line.
std::string render_html(std::string_view file);

}  // namespace viewer
