#include "viewer/ansi_rendering.h"

#include <algorithm>
#include <cstdint>

#include "board/display_codes.h"
#include "host/charset.h"
#include "host/pc_colours.h"
#include "viewer/caller_screen.h"
#include "viewer/display_title.h"
#include "viewer/display_walk.h"
#include "viewer/sauce.h"

namespace viewer {

// Every sequence a rendering holds:
//   CSI ... m    SGR: 0 reset, 1 bold (bright foreground, code page 437 only), 5 / 25 blink
//                on / off, 30-37 foreground, 90-97 bright foreground (UTF-8 only), 40-47
//                background
//   CSI 2 J      erase the screen;  CSI H  cursor home
//   CR LF        line end
//   1Ah          end of file, before the SAUCE record (code page 437 only)
namespace {

constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::size_t kPieceSize = 1 << 16;  // what is handed to the sink at a time

using host::kPcToAnsi;
constexpr auto foreground = host::attribute_foreground;
constexpr auto background = host::attribute_background;
constexpr auto blinking = host::attribute_blinks;
using board::is_control_byte;

// SGR parameters are 0-107: at most three digits.
void add_parameter(std::string& parameters, int value) {
  if (!parameters.empty()) parameters += ';';
  if (value >= 100) parameters += static_cast<char>('0' + value / 100);
  if (value >= 10) parameters += static_cast<char>('0' + value / 10 % 10);
  parameters += static_cast<char>('0' + value % 10);
}

class AnsiRendering final : public DisplayEvents {
 public:
  AnsiRendering(GlyphSet glyphs, const AnsiSink& sink) : glyphs_(glyphs), sink_(sink) {
    out_.reserve(kPieceSize + 256);
  }

  void text(std::string_view bytes) override {
    if (bytes.empty()) return;
    send_attribute();
    if (glyphs_ == GlyphSet::utf8) {
      put_utf8(bytes);
    } else {
      put_cp437(bytes);
    }
    count_columns(bytes.size());
  }
  void colour(std::uint8_t attribute) override { wanted_ = attribute; }
  // The cursor goes home: what follows draws over the rows filled so far.
  void clear_screen() override {
    send_attribute();
    out_ += kClearScreen;
    filled_ = std::max(filled_, rows_filled());
    rows_ = 0;
    column_ = 0;
  }
  void pause() override {}
  void line_end() override {
    out_ += "\r\n";
    ++rows_;
    column_ = 0;
    if (out_.size() >= kPieceSize) flush();
  }

  // Leaves the terminal's colours as they were and hands over the rest; the rows the
  // rendering fills and the bytes it took.
  int finish() {
    if (sent_ >= 0) out_ += kReset;
    flush();
    return std::max(filled_, rows_filled());
  }
  std::size_t size() const { return handed_; }

 private:
  // Code page 437 keeps its bytes but for control bytes, which an ANSI screen would act on.
  void put_cp437(std::string_view bytes) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (!is_control_byte(static_cast<std::uint8_t>(bytes[i]))) continue;
      out_.append(bytes.substr(start, i - start));
      out_ += '?';
      start = i + 1;
    }
    out_.append(bytes.substr(start));
  }

  // UTF-8 shows every byte as its PC glyph.
  void put_utf8(std::string_view bytes) {
    for (const char c : bytes) {
      const auto byte = static_cast<std::uint8_t>(c);
      if (byte >= 0x20 && byte < 0x7F) {
        out_ += c;
      } else {
        out_ += host::cp437_glyph(byte);
      }
    }
  }

  void flush() {
    sink_(out_);
    handed_ += out_.size();
    out_.clear();
  }

  // Rows the current screen holds since the start or the last clear, a begun one included.
  int rows_filled() const { return rows_ + (column_ > 0 ? 1 : 0); }

  // A caller's screen wraps as soon as column 80 is written.
  void count_columns(std::size_t count) {
    const std::size_t total = static_cast<std::size_t>(column_) + count;
    rows_ += static_cast<int>(total / CallerScreen::kColumns);
    column_ = static_cast<int>(total % CallerScreen::kColumns);
  }

  void send_attribute() {
    if (sent_ == wanted_) return;
    parameters_.clear();
    if (glyphs_ == GlyphSet::cp437) {
      classic_parameters(parameters_);
    } else {
      modern_parameters(parameters_);
    }
    out_ += "\x1b[";
    out_ += parameters_;
    out_ += 'm';
    sent_ = wanted_;
  }

  // Bright is bold; bold and blink go off only through a reset.
  void classic_parameters(std::string& parameters) {
    const auto attribute = static_cast<std::uint8_t>(wanted_);
    const bool bold = foreground(attribute) >= 8;
    const auto before = static_cast<std::uint8_t>(sent_);
    const bool reset = sent_ < 0 || (foreground(before) >= 8 && !bold) ||
                       (blinking(before) && !blinking(attribute));
    if (reset) add_parameter(parameters, 0);
    if (bold && (reset || foreground(before) < 8)) add_parameter(parameters, 1);
    if (blinking(attribute) && (reset || !blinking(before))) add_parameter(parameters, 5);
    if (reset || kPcToAnsi[foreground(attribute) & 7] != kPcToAnsi[foreground(before) & 7]) {
      add_parameter(parameters, 30 + kPcToAnsi[foreground(attribute) & 7]);
    }
    if (reset || background(attribute) != background(before)) {
      add_parameter(parameters, 40 + kPcToAnsi[background(attribute)]);
    }
  }

  void modern_parameters(std::string& parameters) {
    const auto attribute = static_cast<std::uint8_t>(wanted_);
    const auto before = static_cast<std::uint8_t>(sent_);
    const bool all = sent_ < 0;
    if (all || foreground(attribute) != foreground(before)) {
      const int ansi = kPcToAnsi[foreground(attribute) & 7];
      add_parameter(parameters, (foreground(attribute) >= 8 ? 90 : 30) + ansi);
    }
    if (all || background(attribute) != background(before)) {
      add_parameter(parameters, 40 + kPcToAnsi[background(attribute)]);
    }
    if (all ? blinking(attribute) : blinking(attribute) != blinking(before)) {
      add_parameter(parameters, blinking(attribute) ? 5 : 25);
    }
  }

  GlyphSet glyphs_;
  const AnsiSink& sink_;
  std::string out_;
  std::string parameters_;  // kept between calls so that SGR needs no allocation
  std::size_t handed_ = 0;
  int wanted_ = CallerScreen::kStartAttribute;
  int sent_ = -1;  // -1 until the first SGR
  int rows_ = 0;
  int column_ = 0;
  int filled_ = 0;  // the most rows filled before the last @CLS@
};

}  // namespace

void render_ansi(std::string_view file, const AnsiOptions& options, const AnsiSink& sink) {
  AnsiRendering rendering(options.glyphs, sink);
  walk_display(file, rendering);
  const int rows = rendering.finish();
  if (options.glyphs == GlyphSet::cp437) {
    const std::string title = display_title(file);
    sink(sauce_record(
        SauceFields{title, options.date, rendering.size(), CallerScreen::kColumns, rows}));
  }
}

std::string render_ansi(std::string_view file, const AnsiOptions& options) {
  std::string out;
  render_ansi(file, options, [&out](std::string_view piece) { out += piece; });
  return out;
}

}  // namespace viewer
