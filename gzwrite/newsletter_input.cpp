#include "gzwrite/newsletter_input.h"

#include <cstdio>

#include "board/display_codes.h"
#include "console/line_editor.h"

namespace gzwrite {

namespace {

// A line in the host's set may be longer than its code page form (UTF-8 takes up to three
// bytes for one code page character, and combining marks can vanish in the crossing), so
// the host line is read this far before it is taken for too long without converting it.
constexpr std::size_t kMaxHostLine = 64 * 1024;

}  // namespace

std::string hex_byte(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", byte);
  return text;
}

bool NewsletterInput::add(std::string_view piece) {
  while (!problem_ && !piece.empty()) {
    const std::size_t end = piece.find('\n');
    pending_.append(piece.substr(0, end));
    if (pending_.size() > kMaxHostLine) {
      fail("longer than the " + std::to_string(console::kMaxTypedLine) + " bytes a line holds");
      break;
    }
    if (end == std::string_view::npos) break;
    piece.remove_prefix(end + 1);
    take_line(pending_);
    pending_.clear();
  }
  return !problem_;
}

void NewsletterInput::finish() {
  if (!problem_ && !pending_.empty()) take_line(pending_);
  pending_.clear();
}

void NewsletterInput::take_line(std::string_view host_line) {
  if (lines_ == kMaxInputLines) {
    fail("more than " + std::to_string(kMaxInputLines) + " lines: a heading and " +
         std::to_string(board::kBodyLines) + " body lines");
    return;
  }
  if (!host_line.empty() && host_line.back() == '\r') host_line.remove_suffix(1);
  const host::Charset::InputText input = charset_.input_to_code_page(host_line);
  if (input.invalid_at) {
    const auto byte = static_cast<unsigned char>(host_line[*input.invalid_at]);
    fail("byte " + hex_byte(byte) + " at column " + std::to_string(*input.invalid_at + 1) +
         " is not valid in " + charset_.name() + "; " + kNameTheSet);
    return;
  }
  const std::string& text = input.cp437;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (board::is_control_byte(byte)) {
      fail("control byte " + hex_byte(byte) + " at column " + std::to_string(i + 1) +
           ", which a bulletin cannot hold");
      return;
    }
  }
  if (text.size() > console::kMaxTypedLine) {
    fail(std::to_string(text.size()) + " bytes in code page 437, longer than the " +
         std::to_string(console::kMaxTypedLine) + " bytes a line holds");
    return;
  }
  if (lines_ == 0) {
    text_.heading = text;
  } else {
    text_.body_lines[lines_ - 1] = text;
  }
  ++lines_;
}

}  // namespace gzwrite
