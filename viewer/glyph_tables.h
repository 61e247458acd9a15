// What each byte of a display file is written as in the renderings, looked up once: the
// PC glyphs come from text/charset, the one place that decides them.
#pragma once

#include <array>

#include "viewer/output_piece.h"

namespace viewer {

// Code page 437 for an ANSI screen: each byte itself, control bytes (which such a screen
// would act on) as '?'.
const std::array<char, 256>& ansi_cp437_bytes();
// Each byte's PC glyph in UTF-8.
const GlyphTable& utf8_glyphs();
// The same in HTML text: '<', '>' and '&' as their character references.
const GlyphTable& html_glyphs();

}  // namespace viewer
