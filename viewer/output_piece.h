// The output of a rendering, built straight into one fixed piece of memory and handed to
// its sink each time the piece fills: a rendering of any size takes the same memory.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

namespace viewer {

// Takes each piece; false when it could not (a failed write), which stops the rendering.
using PieceSink = std::function<bool(std::string_view)>;

// What each byte of a file is written as in a rendering: up to 7 bytes (the entry is
// copied whole, its length byte too, and the output goes on after `length`).
struct GlyphBytes {
  char bytes[7];
  std::uint8_t length;
};
using GlyphTable = std::array<GlyphBytes, 256>;

class OutputPiece {
 public:
  static constexpr std::size_t kSize = 1 << 16;  // handed over once this full

  explicit OutputPiece(PieceSink sink)
      : sink_(std::move(sink)), buffer_(std::make_unique<char[]>(kCapacity)) {}

  // Small appends: a sequence, a line end.
  void append(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t count = std::min(bytes.size(), kCapacity - used_);
      std::copy_n(bytes.data(), count, buffer_.get() + used_);
      used_ += count;
      bytes.remove_prefix(count);
      if (used_ >= kSize) flush();
    }
  }
  void append(char byte) {
    buffer_[used_++] = byte;
    if (used_ >= kSize) flush();
  }
  // Each byte as its entry in `table`.
  void put_glyphs(std::string_view bytes, const GlyphTable& table) {
    while (!bytes.empty()) {
      const std::size_t count = std::min(bytes.size(), (kCapacity - used_) / sizeof(GlyphBytes));
      char* out = buffer_.get() + used_;
      for (std::size_t i = 0; i < count; ++i) {
        const GlyphBytes& glyph = table[static_cast<std::uint8_t>(bytes[i])];
        std::memcpy(out, &glyph, sizeof glyph);  // a whole entry, one move: no branch
        out += glyph.length;
      }
      used_ = static_cast<std::size_t>(out - buffer_.get());
      bytes.remove_prefix(count);
      if (used_ >= kSize) flush();
    }
  }
  // Each byte as one byte of `table`.
  void put_bytes(std::string_view bytes, const std::array<char, 256>& table) {
    while (!bytes.empty()) {
      const std::size_t count = std::min(bytes.size(), kCapacity - used_);
      char* out = buffer_.get() + used_;
      for (std::size_t i = 0; i < count; ++i) out[i] = table[static_cast<std::uint8_t>(bytes[i])];
      used_ += count;
      bytes.remove_prefix(count);
      if (used_ >= kSize) flush();
    }
  }
  // Hands over what the piece holds.
  void flush() {
    if (used_ > 0 && !failed_) {
      failed_ = !sink_(std::string_view(buffer_.get(), used_));
      handed_ += used_;
    }
    used_ = 0;
  }

  bool failed() const { return failed_; }
  std::size_t handed() const { return handed_; }  // bytes handed over so far

 private:
  static constexpr std::size_t kCapacity = kSize + 4096;

  PieceSink sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::size_t handed_ = 0;
  bool failed_ = false;
};

}  // namespace viewer
