// The web page's font: viewer/fonts/cp437_unifont.woff, compiled in as bytes.
#pragma once

#include <string_view>

namespace viewer {

std::string_view cp437_font_woff();

}  // namespace viewer
