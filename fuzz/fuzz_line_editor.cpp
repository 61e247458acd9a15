// Terminal bytes and clock steps through the key decoder into the line editor, every frame
// drawn by the renderer onto a model terminal. Checked on every key and frame: the typed line
// never passes 255 bytes and is what the keys make of it, the cursor stays in the grid, the
// renderer sends nothing but its own sequences, CR, LF, BS and glyphs, and the terminal shows
// what the grid holds.
//
// Input: six header bytes (grid width, cursor-report wait, colour mode, synchronized update,
// a terminal without back-colour erase; start row and column; terminal rows and columns; the
// terminal's cursor row), then steps.
// Each answer first takes three bytes (prompt and what comes before it), then the keys come
// from steps: 00-3F feed the next 1-64 bytes, 40-7F advance the clock 0-252 ms, 80-BF feed
// one token of the table below, C0-DF resize, E0-EF stop and continue, F0-FF Ctrl-Break.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/program_frame.h"
#include "console/text_console.h"
#include "fuzz/line_model.h"
#include "fuzz/terminal_model.h"
#include "terminal/console_device.h"
#include "terminal/key_decoder.h"
#include "terminal/signals.h"
#include "terminal/terminal_output.h"

namespace {

using fuzzing::require;
using Clock = host::KeyDecoder::Clock;

constexpr int kMaxAnswers = 32;

// Keys and replies as terminals send them, so that short inputs reach every decoder path.
constexpr std::array<std::string_view, 32> kTokens = {
    "\x1b",      "\x1b[",       "\x1bO",     "\x1b[A",     "\x1b[D",       "\x1b[1;5D",
    "\x1b[1;2D", "\x1bOD",      "\x1b[3~",   "\x1b[24~",   "\x1b[[A",      "\x1b[200~",
    "\x1b[201~", "\x1b[12;40R", "\x1b[1;5R", "\x1bx",      "\x1b\x1b",     "\x1bOM",
    "\x1b[3$",   "\x1b[11^",    "\x1b[Z",    "\x1b[?1;2c", "\r",           "\n",
    "\x7f",      "\b",          "\t",        "\xc3\xa9",   "\xe2\x96\x91", "\xf0\x9f\x98\x80",
    "\xff",      "\"a, b\" c",
};

constexpr std::array<std::string_view, 4> kPrompts = {
    "",
    "Heading: ",
    "A prompt long enough to run past the end of a row of the forty-column mode and on "
    "past eighty too: ",
    "\x1b[2J\x1b]0;title\x07\x08\r\n\x7f\x00\xff\x1b[31m",
};

class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}
  bool empty() const { return bytes_.empty(); }
  std::uint8_t byte() {
    if (bytes_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return value;
  }
  std::string_view take(std::size_t count) {
    const std::string_view part = bytes_.substr(0, count);
    bytes_.remove_prefix(part.size());
    return part;
  }

 private:
  std::string_view bytes_;
};

host::TerminalSize size_from(std::uint8_t rows, std::uint8_t columns) {
  return {24 + rows % 37, 40 + columns % 101};
}

host::ColourMode colour_mode_from(std::uint8_t flags) {
  switch ((flags >> 2) & 3) {
    case 1:
      return host::ColourMode::truecolor;
    case 2:
      return host::ColourMode::none;
    default:
      return host::ColourMode::ansi16;
  }
}

// The terminal as the console sees it, with the input script for its keyboard.
class FuzzTerminal final : public host::ConsoleDevice {
 public:
  FuzzTerminal(Script& script, host::Geometry geometry, host::ColourMode mode,
               host::TerminalSize size, int terminal_cursor_row, bool back_colour_erase)
      : script_(script),
        geometry_(geometry),
        renderer_(mode, host::utf8_charset(), back_colour_erase),
        model_(mode, size, terminal_cursor_row, back_colour_erase) {
    renderer_.set_layout(host::grid_top_for_cursor(terminal_cursor_row), size);
    model_.set_grid(renderer_.top(), geometry.width);
  }

  void attach(const console::TextConsole& console) { console_ = &console; }
  void expect_cursor_report() { decoder_.expect_cursor_report(); }
  void begin_answer() { expected_.clear(); }
  const std::string& expected_line() const { return expected_; }

  host::Geometry geometry() const override { return geometry_; }
  void bell() override {}
  void discard_keys() override { decoder_.discard_pending(); }

  void present(const host::Frame& frame) override {
    check_frame(frame);
    output_.clear();
    renderer_.render(frame, output_);
    model_.apply(output_);
    model_.check(frame, renderer_.top());
    last_grid_ = frame.grid;
    last_ = {frame.cursor_row, frame.cursor_column, frame.cursor_visible, frame.retrace_sync};
  }

  std::optional<host::KeyStroke> wait_key() override {
    for (;;) {
      check_line();
      if (std::optional<host::DecodedEvent> event = decoder_.next(now_)) {
        if (event->kind != host::DecodedEvent::Kind::key) continue;
        fuzzing::apply_key(expected_, event->key);
        return event->key;
      }
      const std::optional<Clock::time_point> deadline = decoder_.deadline();
      require(!deadline || *deadline > now_, "a key held back past its deadline");
      if (script_.empty()) {
        if (!run_out(deadline)) return std::nullopt;
        continue;
      }
      if (!step()) return std::nullopt;
    }
  }

 private:
  struct Shown {
    int cursor_row = 1;
    int cursor_column = 1;
    bool cursor_visible = false;
    bool retrace_sync = false;
  };

  // The input is over: what is held back is decided when its time is up, as poll's timeout
  // would; then the run ends as on Ctrl-Break. False once the break has been asked for.
  bool run_out(std::optional<Clock::time_point> deadline) {
    if (deadline) {
      now_ = *deadline;
      return true;
    }
    require(!decoder_.next(now_ + std::chrono::hours(1)), "a key held back with no deadline");
    host::request_break();
    return false;
  }

  // One step of the script; false when the console must check for a break.
  bool step() {
    const std::uint8_t op = script_.byte();
    const int low = op & 0x3F;
    switch (op >> 6) {
      case 0:
        decoder_.feed(script_.take(static_cast<std::size_t>(low) + 1), now_);
        return true;
      case 1:
        now_ += std::chrono::milliseconds(low * 4);
        return true;
      case 2:
        decoder_.feed(kTokens[static_cast<std::size_t>(low) % kTokens.size()], now_);
        return true;
      default:
        break;
    }
    if (low < 0x20) {
      resize(size_from(script_.byte(), script_.byte()));
    } else if (low < 0x30) {
      stop_and_continue();
    } else {
      host::request_break();
      return false;
    }
    return true;
  }

  // As the terminal does on SIGWINCH: the grid moves up if it no longer fits, all is redrawn.
  void resize(host::TerminalSize size) {
    int top = renderer_.top();
    if (top + host::kGridRows - 1 > size.rows) top = std::max(1, size.rows - host::kGridRows + 1);
    renderer_.set_layout(top, size);
    renderer_.forget();
    model_.resize(size);
    model_.set_grid(top, geometry_.width);
    redraw();
  }

  // A stop resets the scroll region on the way out; on the way back all is redrawn.
  void stop_and_continue() {
    model_.apply("\x1b[r\x1b[?25h");
    renderer_.forget();
    redraw();
  }

  void redraw() {
    if (!console_) return;
    present(host::Frame{last_grid_, last_.cursor_row, last_.cursor_column, last_.cursor_visible, 0,
                        last_.retrace_sync});
  }

  void check_frame(const host::Frame& frame) const {
    require(frame.grid.width == geometry_.width, "the grid changed its width");
    require(frame.cursor_row >= 1 && frame.cursor_row <= host::kGridRows, "cursor row off grid");
    require(frame.cursor_column >= 0 && frame.cursor_column <= frame.grid.width,
            "cursor column off grid");
    require(frame.cursor_column != 0 || frame.cursor_row == host::kScrollRows,
            "a pending wrap off row 24");
    require(frame.scrolls >= 0, "a negative scroll count");
    if (console_) check_length(console_->line_input().typed_line);
  }

  static void check_length(const std::string& typed) {
    require(typed.size() <= console::kMaxTypedLine, "the typed line passed 255 bytes");
  }

  // While a line is read, the typed line is what the keys so far make of it.
  void check_line() const {
    const std::string& typed = console_->line_input().typed_line;
    check_length(typed);
    require(typed == expected_, "the typed line is not what the keys made");
  }

  Script& script_;
  host::Geometry geometry_;
  host::KeyDecoder decoder_;
  Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);
  host::TerminalRenderer renderer_;
  fuzzing::TerminalModel model_;
  std::string output_;
  host::ScreenGrid last_grid_;
  Shown last_;
  const console::TextConsole* console_ = nullptr;
  std::string expected_;
};

// What comes before one answer: colour, perhaps a cleared screen, a move, a printed text.
std::pair<std::string_view, bool> set_the_scene(console::TextConsole& console, Script& script,
                                                int width) {
  const std::uint8_t flags = script.byte();
  const std::uint8_t colour = script.byte();
  const std::uint8_t place = script.byte();
  console.set_foreground(colour % 32, {1});
  if (flags & 8) console.clear_screen();
  if (flags & 16) console.locate(1 + place % host::kGridRows, 1 + (place * 7) % width, {2});
  if (flags & 32) console.print_text("Gazetik");
  if (flags & 64) console.scroll_window();
  return {kPrompts[flags & 3], (flags & 4) != 0};
}

void run(Script& script) {
  const std::uint8_t flags = script.byte();
  const int width = (flags & 1) ? 40 : host::kMaxColumns;
  const int start_row = 1 + script.byte() % host::kGridRows;
  const int start_column = 1 + script.byte() % width;
  const host::TerminalSize size = size_from(script.byte(), script.byte());
  const int terminal_cursor_row = 1 + script.byte() % size.rows;

  FuzzTerminal terminal(script, {width, start_row, start_column}, colour_mode_from(flags), size,
                        terminal_cursor_row, (flags & 32) == 0);
  if (flags & 2) terminal.expect_cursor_report();
  console::TextConsole console(terminal, (flags & 16) != 0);
  terminal.attach(console);
  for (int answers = 0; answers < kMaxAnswers; ++answers) {
    const auto [prompt, question_mark] = set_the_scene(console, script, width);
    terminal.begin_answer();
    const std::string answer = console.prompted_input(prompt, question_mark);
    const std::string& typed = console.line_input().typed_line;
    require(typed == terminal.expected_line(), "the typed line is not what the keys made");
    require(answer == fuzzing::reference_item(typed), "the answer breaks the item rule");
    require(!console.state().cursor_visible, "the cursor stays shown after Enter");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  host::take_break_request();  // a break left over from the last input
  Script script(data, size);
  try {
    run(script);
  } catch (const console::ProgramEnd&) {
    // The keys ran out, or Ctrl-Break: the way every run ends.
  }
  return 0;
}
