#include "viewer/ansi_rendering.h"

#include <algorithm>
#include <cstdint>

#include "terminal/pc_colours.h"
#include "viewer/caller_screen.h"
#include "viewer/display_title.h"
#include "viewer/display_walk.h"
#include "viewer/glyph_tables.h"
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

using host::kPcToAnsi;
constexpr auto foreground = host::attribute_foreground;
constexpr auto background = host::attribute_background;
constexpr auto blinking = host::attribute_blinks;

// SGR parameters are 0-107: at most three digits.
void add_parameter(std::string& parameters, int value) {
  if (!parameters.empty()) parameters += ';';
  if (value >= 100) parameters += static_cast<char>('0' + value / 100);
  if (value >= 10) parameters += static_cast<char>('0' + value / 10 % 10);
  parameters += static_cast<char>('0' + value % 10);
}

class AnsiRendering final : public DisplayEvents {
 public:
  AnsiRendering(GlyphSet glyphs, const PieceSink& sink) : glyphs_(glyphs), out_(sink) {}

  void text(std::string_view bytes) override {
    send_attribute();
    if (glyphs_ == GlyphSet::utf8) {
      out_.put_glyphs(bytes, utf8_glyphs());
    } else {
      out_.put_bytes(bytes, ansi_cp437_bytes());
    }
    rows_.text(bytes.size());
    title_.text(bytes);
  }
  void colour(std::uint8_t attribute) override {
    wanted_ = attribute;
    title_.colour(attribute);
  }
  // The cursor goes home: what follows draws over the rows filled so far.
  void clear_screen() override {
    send_attribute();
    out_.append(kClearScreen);
    filled_ = std::max(filled_, rows_.rows());
    rows_.clear();
    title_.clear_screen();
  }
  void pause() override { title_.pause(); }
  void line_end(LineEnd end) override {
    title_.line_end(end);
    if (end == LineEnd::none) return;
    out_.append("\r\n");
    rows_.line_end();
  }
  bool stopped() override { return out_.failed(); }

  // Leaves the terminal's colours as they were and hands over the rest; false when the
  // sink failed.
  bool finish() {
    if (sent_ >= 0) out_.append(kReset);
    out_.flush();
    return !out_.failed();
  }
  // The rows the rendering fills at the most, the bytes it took, and the file's title.
  std::size_t rows() const { return std::max(filled_, rows_.rows()); }
  std::size_t size() const { return out_.handed(); }
  const std::string& title() const { return title_.title(); }

 private:
  void send_attribute() {
    if (sent_ == wanted_) return;
    parameters_.clear();
    if (glyphs_ == GlyphSet::cp437) {
      classic_parameters(parameters_);
    } else {
      modern_parameters(parameters_);
    }
    out_.append("\x1b[");
    out_.append(parameters_);
    out_.append('m');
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
  OutputPiece out_;
  std::string parameters_;  // kept between calls so that SGR needs no allocation
  int wanted_ = CallerScreen::kStartAttribute;
  int sent_ = -1;  // -1 until the first SGR
  RowCount rows_;
  std::size_t filled_ = 0;  // the most rows filled before the last @CLS@
  TitleFinder title_;
};

}  // namespace

bool render_ansi(const DisplayInput& input, const AnsiOptions& options, const PieceSink& sink) {
  AnsiRendering rendering(options.glyphs, sink);
  input(rendering);
  if (!rendering.finish()) return false;
  if (options.glyphs != GlyphSet::cp437) return true;
  const int rows = static_cast<int>(std::min<std::size_t>(rendering.rows(), 0xFFFF));
  return sink(sauce_record(SauceFields{rendering.title(), options.date, rendering.size(),
                                       CallerScreen::kColumns, rows}));
}

std::string render_ansi(std::string_view file, const AnsiOptions& options) {
  std::string out;
  render_ansi(whole_file(file), options, [&out](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

}  // namespace viewer
