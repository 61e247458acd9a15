#include "viewer/display_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "board/display_codes.h"
#include "viewer/caller_screen.h"
#include "viewer/display_lines.h"

namespace viewer {

namespace {

constexpr std::size_t kColourCodeLength = 4;

std::string hex_byte(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

// The control bytes of a line's text, each named once, in the order they first appear.
class ControlBytes {
 public:
  void add(std::string_view text) {
    for (const char c : text) {
      const auto byte = static_cast<std::uint8_t>(c);
      if (!board::is_control_byte(byte) || seen_[byte]) continue;
      seen_[byte] = true;
      if (!names_.empty()) names_ += ", ";
      names_ += hex_byte(byte) + "h";
    }
  }
  const std::string& names() const { return names_; }

 private:
  std::array<bool, 0x80> seen_{};  // control bytes all lie below 80h
  std::string names_;
};

void check_line(const DisplayLine& line, std::vector<Finding>& findings) {
  using Kind = board::DisplayToken::Kind;
  board::DisplayCodeReader reader(line.text);
  std::size_t columns = 0;
  std::size_t widest = 0;  // @CLS@ puts the cursor home: each part of the line counts alone
  ControlBytes controls;
  std::vector<Finding> codes;
  while (const auto token = reader.next()) {
    if (token->kind == Kind::clear_screen) {
      widest = std::max(widest, columns);
      columns = 0;
      continue;
    }
    if (token->kind != Kind::text && token->kind != Kind::malformed_colour) continue;
    columns += token->bytes.size();
    controls.add(token->bytes);
    if (token->kind == Kind::malformed_colour) {
      const std::size_t at = static_cast<std::size_t>(token->bytes.data() - line.text.data());
      codes.push_back({line.number, "malformed colour code \"" +
                                        shown_bytes(line.text.substr(at, kColourCodeLength)) +
                                        "\": shown as text"});
    }
  }
  widest = std::max(widest, columns);
  if (widest > CallerScreen::kColumns) {
    findings.push_back({line.number, std::to_string(widest) +
                                         " columns wide: a caller's screen wraps it after " +
                                         std::to_string(CallerScreen::kColumns)});
  }
  findings.insert(findings.end(), codes.begin(), codes.end());
  if (!controls.names().empty()) {
    findings.push_back({line.number, "control bytes in the text (" + controls.names() +
                                         "): a caller's terminal acts on them"});
  }
  if (line.end == LineEnd::lf) {
    findings.push_back({line.number, "ends in LF without CR"});
  } else if (line.end == LineEnd::none) {  // only the last line can end so
    findings.push_back({line.number, "the file does not end in CR LF"});
  }
}

}  // namespace

std::vector<Finding> check_display(std::string_view file) {
  std::vector<Finding> findings;
  DisplayLines lines(file);
  while (const auto line = lines.next()) check_line(*line, findings);
  return findings;
}

std::string shown_bytes(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      shown += "\\x" + hex_byte(byte);
    }
  }
  return shown;
}

}  // namespace viewer
