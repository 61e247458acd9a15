// Named PC key codes: the character codes and scan codes that the key decoder produces and
// the line editor acts on.
#pragma once

#include <cstdint>

namespace host {

// Character codes.
namespace key {
inline constexpr std::uint8_t kNone = 0x00;  // an extended key: the scan code tells which
inline constexpr std::uint8_t kBackspace = 0x08;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kEnter = 0x0D;
inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::uint8_t kDelete = 0x7F;  // what terminals send for Backspace
}  // namespace key

// Scan codes of extended keys that are named outside the decoder's tables.
namespace scan {
inline constexpr std::uint8_t kCtrlAt = 0x03;  // Ctrl-@, character 0
inline constexpr std::uint8_t kShiftTab = 0x0F;
inline constexpr std::uint8_t kF2 = 0x3C;
inline constexpr std::uint8_t kF5 = 0x3F;
inline constexpr std::uint8_t kF10 = 0x44;
inline constexpr std::uint8_t kHome = 0x47;
inline constexpr std::uint8_t kUp = 0x48;
inline constexpr std::uint8_t kPageUp = 0x49;
inline constexpr std::uint8_t kLeft = 0x4B;
inline constexpr std::uint8_t kRight = 0x4D;
inline constexpr std::uint8_t kEnd = 0x4F;
inline constexpr std::uint8_t kDown = 0x50;
inline constexpr std::uint8_t kPageDown = 0x51;
inline constexpr std::uint8_t kDelete = 0x53;
// No PC key: a character typed that code page 437 lacks. Never taken into a line.
inline constexpr std::uint8_t kLackingCharacter = 0xFF;
}  // namespace scan

}  // namespace host
