// The PC text colours by name, as set_foreground takes them.
#pragma once

namespace console::colour {

inline constexpr int black = 0;
inline constexpr int blue = 1;
inline constexpr int light_grey = 7;
inline constexpr int light_green = 10;
inline constexpr int light_cyan = 11;
inline constexpr int light_red = 12;
inline constexpr int yellow = 14;
inline constexpr int white = 15;

}  // namespace console::colour
