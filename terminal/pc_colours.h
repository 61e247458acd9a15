// The PC text attribute byte (bits 0-3 foreground, 4-6 background, 7 blink) and the ANSI
// numbers of the PC colours: PC 1 is blue where ANSI 1 is red.
#pragma once

#include <cstdint>

namespace host {

// PC colour 0-7 to the ANSI colour of the same look; 8-15 are their bright forms.
inline constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The standard VGA palette of PC colours 0-15, as 0xRRGGBB.
inline constexpr unsigned kVgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

constexpr int attribute_foreground(std::uint8_t attr) {
  return attr & 0x0F;
}
constexpr int attribute_background(std::uint8_t attr) {
  return (attr >> 4) & 0x07;
}
constexpr bool attribute_blinks(std::uint8_t attr) {
  return (attr & 0x80) != 0;
}

}  // namespace host
