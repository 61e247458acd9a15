/*
 * Builds the record as one string of fixed-width fields, each one's offset resting on the widths
 * before it. Text is cut or filled and numbers are clamped, so the result is 129 bytes for any
 * input, end-of-file byte included.
 */
#include "viewer/sauce.h"

#include <algorithm>
#include <cstdint>

namespace viewer {

namespace {

constexpr char kEndOfFile = '\x1A';
constexpr std::size_t kRecordSize = 128;
constexpr std::uint8_t kCharacterData = 1;
constexpr std::uint8_t kAnsiFile = 1;
constexpr std::string_view kFont = "IBM VGA";

// A text field, cut or filled with `fill` to `width`.
void append_field(std::string& out, std::string_view text, std::size_t width, char fill) {
  // Cut first, or `width - text.size()` below would wrap for a longer text.
  text = text.substr(0, width);
  out += text;
  out.append(width - text.size(), fill);
}

// Lowest byte first: 80 in 2 bytes gives 50h 00h.
void append_little_endian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint16_t clamp16(int value) {
  return static_cast<std::uint16_t>(std::clamp(value, 0, 0xFFFF));
}

}  // namespace

std::string sauce_record(const SauceFields& fields) {
  std::string out(1, kEndOfFile);
  out += "SAUCE00";
  append_field(out, fields.title, 35, ' ');
  append_field(out, "", 20, ' ');  // author
  append_field(out, "", 20, ' ');  // group
  append_field(out, fields.date, 8, ' ');
  // Limited before the cast: 4 GiB gives FFFFFFFFh, where the cast alone would give 0.
  append_little_endian(
      out, static_cast<std::uint32_t>(std::min<std::size_t>(fields.file_size, 0xFFFFFFFFu)), 4);
  out += static_cast<char>(kCharacterData);
  out += static_cast<char>(kAnsiFile);
  append_little_endian(out, clamp16(fields.columns), 2);
  append_little_endian(out, clamp16(fields.lines), 2);
  append_little_endian(out, 0, 2);  // TInfo3
  append_little_endian(out, 0, 2);  // TInfo4
  out += '\0';                      // no comment lines
  out += '\0';                      // flags: the blink bit blinks (no iCE colours)
  append_field(out, kFont, 22, '\0');
  return out;
}

// These widths are repeated by hand from the appends above, so change both together.
static_assert(kRecordSize == 5 + 2 + 35 + 20 + 20 + 8 + 4 + 1 + 1 + 2 * 4 + 1 + 1 + 22);

}  // namespace viewer
