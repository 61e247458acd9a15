// Code page 437 both ways, and the key decoder's UTF-8 path.
//
// Every three input bytes are a code point (21 bits): cp437_from_unicode gives a byte whose
// glyph is a glyph and leads back to that byte, or nothing only for code points that no glyph
// has (or the pictures of 01h-1Fh and 7Fh, which give no byte). The same input, after a flag byte,
// is fed to a KeyDecoder: 00-7F feed the next 1-64 bytes, 80-FF advance the clock 0-254 ms; the
// decoder is asked for keys after each step, or with flag bit 2 only after bytes come. With flag
// bit 0 set, ESC bytes are left out and the keys must be those that the well-formed UTF-8 table
// (Unicode's table 3-7) gives, each pause of 100 ms or more ending what came before it. Always: no
// key is held back without a deadline, no deadline lies in the past, and each key takes at least
// one byte.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/glyphs.h"
#include "fuzz/terminal_model.h"
#include "terminal/key_decoder.h"
#include "terminal/keys.h"
#include "text/charset.h"

namespace {

using fuzzing::require;
using Clock = host::KeyDecoder::Clock;

std::array<char32_t, 256> sorted_glyphs() {
  std::array<char32_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[byte] = fuzzing::glyph_code_point(static_cast<std::uint8_t>(byte));
  }
  std::sort(table.begin(), table.end());
  return table;
}

const std::array<char32_t, 256>& glyphs() {
  static const std::array<char32_t, 256> table = sorted_glyphs();
  return table;
}

bool blank_byte(std::uint8_t byte) {
  return byte == 0x00 || byte == 0xFF;
}

// The glyph of one of the bytes 01h-1Fh and 7Fh, which typing never gives.
bool control_picture(char32_t code_point) {
  for (int byte = 1; byte < 0x20; ++byte) {
    if (fuzzing::glyph_code_point(static_cast<std::uint8_t>(byte)) == code_point) return true;
  }
  return fuzzing::glyph_code_point(0x7F) == code_point;
}

void check_code_point(char32_t code_point) {
  const std::optional<std::uint8_t> byte = host::cp437_from_unicode(code_point);
  if (code_point < 0x80) {
    require(byte == code_point, "ASCII does not map to itself");
    return;
  }
  if (!byte) {
    require(!std::binary_search(glyphs().begin(), glyphs().end(), code_point) ||
                control_picture(code_point),
            "a glyph's code point that maps to no byte");
    return;
  }
  require(*byte >= 0x80, "a character beyond ASCII that gives a control byte");
  const std::string_view glyph = host::cp437_glyph(*byte);
  require(fuzzing::glyph_length(glyph) == glyph.size(), "a byte whose glyph is no glyph");
  if (blank_byte(*byte)) return;  // drawn as a blank, which reads back as the space
  require(host::cp437_from_unicode(fuzzing::glyph_code_point(*byte)) == byte,
          "a glyph that does not lead back to its byte");
}

// Unicode's table 3-7: the byte ranges after each lead byte of a well-formed character.
struct Form {
  std::uint8_t lead_low, lead_high;
  std::array<std::pair<std::uint8_t, std::uint8_t>, 3> next;
  std::size_t length;
};
constexpr std::array<Form, 8> kForms = {{
    {0xC2, 0xDF, {{{0x80, 0xBF}}}, 2},
    {0xE0, 0xE0, {{{0xA0, 0xBF}, {0x80, 0xBF}}}, 3},
    {0xE1, 0xEC, {{{0x80, 0xBF}, {0x80, 0xBF}}}, 3},
    {0xED, 0xED, {{{0x80, 0x9F}, {0x80, 0xBF}}}, 3},
    {0xEE, 0xEF, {{{0x80, 0xBF}, {0x80, 0xBF}}}, 3},
    {0xF0, 0xF0, {{{0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}}, 4},
    {0xF1, 0xF3, {{{0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}}, 4},
    {0xF4, 0xF4, {{{0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}}, 4},
}};

// The keys that ESC-free bytes that nothing more can join give: ASCII as itself (NUL is
// Ctrl-@, DEL Backspace), a well-formed character as its code page byte, as the key for a
// character the code page lacks, or nothing (C1 controls, pictures of control bytes), and an
// ill-formed start dropped up to the byte that does not fit.
void expected_keys(std::string_view bytes, std::vector<host::KeyStroke>& keys) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    if (lead < 0x80) {
      keys.push_back(lead == 0 ? host::KeyStroke{0, 3}
                               : host::KeyStroke{lead == 0x7F ? std::uint8_t{8} : lead, 0});
      ++i;
      continue;
    }
    const auto form = std::find_if(kForms.begin(), kForms.end(), [lead](const Form& f) {
      return lead >= f.lead_low && lead <= f.lead_high;
    });
    if (form == kForms.end()) {
      ++i;
      continue;
    }
    std::size_t fitting = 1;
    while (fitting < form->length && i + fitting < bytes.size()) {
      const auto byte = static_cast<std::uint8_t>(bytes[i + fitting]);
      const auto [low, high] = form->next[fitting - 1];
      if (byte < low || byte > high) break;
      ++fitting;
    }
    if (fitting == form->length) {
      const char32_t code_point = fuzzing::decode_utf8(bytes.substr(i, fitting))->code_point;
      if (const auto cp437 = host::cp437_from_unicode(code_point)) {
        keys.push_back({*cp437, 0});
      } else if (code_point >= 0xA0 && !control_picture(code_point)) {
        keys.push_back({0, host::scan::kLackingCharacter});  // the line editor beeps at it
      }
    }
    i += fitting;
  }
}

class DecoderRun {
 public:
  // Without `poll_on_clock` the decoder is asked only when bytes come, so the pause itself
  // must end what came before it.
  DecoderRun(bool expect_report, bool poll_on_clock) : poll_on_clock_(poll_on_clock) {
    if (expect_report) decoder_.expect_cursor_report();
  }

  void feed(std::string_view bytes) {
    if (bytes.empty()) return;
    if (now_ - last_feed_ >= host::KeyDecoder::kEscTimeout) {
      expected_keys(segment_, expected_);
      segment_.clear();
    }
    segment_ += bytes;
    fed_ += bytes.size();
    decoder_.feed(bytes, now_);
    last_feed_ = now_;
    drain();
  }

  void advance(std::chrono::milliseconds step) {
    now_ += step;
    if (poll_on_clock_) drain();
  }

  // Everything is decided once the clock has gone far enough.
  void finish() {
    now_ += std::chrono::hours(1);
    drain();
    require(!decoder_.deadline(), "a deadline left after every timeout has passed");
    expected_keys(segment_, expected_);
  }

  const std::vector<host::KeyStroke>& keys() const { return keys_; }
  const std::vector<host::KeyStroke>& expected() const { return expected_; }

 private:
  void drain() {
    while (const std::optional<host::DecodedEvent> event = decoder_.next(now_)) {
      ++events_;
      if (event->kind == host::DecodedEvent::Kind::key) keys_.push_back(event->key);
    }
    require(events_ <= fed_, "more events than bytes");
    const std::optional<Clock::time_point> deadline = decoder_.deadline();
    if (deadline) {
      require(*deadline > now_, "a deadline in the past");
      require(*deadline == last_feed_ + host::KeyDecoder::kEscTimeout,
              "a deadline not a timeout after the last byte");
    } else {
      host::KeyDecoder copy = decoder_;
      require(!copy.next(now_ + std::chrono::hours(1)), "a key held back with no deadline");
    }
  }

  bool poll_on_clock_;
  host::KeyDecoder decoder_;
  Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);
  Clock::time_point last_feed_{};
  std::string segment_;
  std::vector<host::KeyStroke> keys_;
  std::vector<host::KeyStroke> expected_;
  std::size_t fed_ = 0;
  std::size_t events_ = 0;
};

void run_decoder(std::string_view script, std::uint8_t flags) {
  const bool without_escape = (flags & 1) != 0;
  DecoderRun run(!without_escape && (flags & 2) != 0, (flags & 4) == 0);
  std::string chunk;
  while (!script.empty()) {
    const auto op = static_cast<std::uint8_t>(script.front());
    script.remove_prefix(1);
    if (op & 0x80) {
      run.advance(std::chrono::milliseconds((op & 0x7F) * 2));
      continue;
    }
    chunk = script.substr(0, (op & 0x3F) + 1u);
    script.remove_prefix(chunk.size());
    if (without_escape) std::erase(chunk, '\x1b');
    run.feed(chunk);
  }
  run.finish();
  if (without_escape) require(run.keys() == run.expected(), "UTF-8 keys differ from table 3-7");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (char32_t code_point = 0; code_point < 0x10000; ++code_point) check_code_point(code_point);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i + 3 <= size; i += 3) {
    check_code_point(
        static_cast<char32_t>((data[i] << 16 | data[i + 1] << 8 | data[i + 2]) & 0x1FFFFF));
  }
  if (size == 0) return 0;
  run_decoder(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), data[0]);
  return 0;
}
