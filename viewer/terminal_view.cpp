#include "viewer/terminal_view.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "settings/settings.h"
#include "terminal/keys.h"
#include "terminal/signals.h"
#include "terminal/terminal.h"
#include "viewer/caller_screen.h"
#include "viewer/display_walk.h"

namespace viewer {

namespace {

constexpr std::string_view kPausePrompt = " Press a key to go on; q or Esc ends ";
constexpr std::uint8_t kPromptAttribute = 0x70;  // black on light grey, unlike any text
constexpr int kLeastColumns = CallerScreen::kColumns;

class TerminalView final : public DisplayEvents {
 public:
  TerminalView(host::ConsoleDevice& device, int prompt_row)
      : device_(device), prompt_row_(prompt_row) {}

  void text(std::string_view bytes) override { screen_.write(bytes); }
  void colour(std::uint8_t attribute) override { screen_.set_attribute(attribute); }
  void clear_screen() override { screen_.clear(); }
  void line_end(LineEnd end) override {
    if (end != LineEnd::none) screen_.new_line();
  }
  void pause() override {
    show(true);
    stopped_ = !wait_to_go_on();
  }
  // Asked after every piece of text and every read, so that Ctrl-C ends a view of any
  // file at once, a line without end or a pipe that sends nothing included.
  bool stopped() override {
    if (!stopped_ && host::take_break_request()) stopped_ = broken_ = true;
    return stopped_;
  }
  bool broken() const { return broken_; }

  // The screen as it stands, with the pause prompt or without.
  void show(bool prompt) {
    shown_ = screen_.grid();
    if (prompt) put_prompt();
    device_.present(host::Frame{shown_, screen_.cursor_row(), screen_.cursor_column(), false, 0,
                                host::startup_settings().retrace_sync});
  }

 private:
  void put_prompt() {
    auto& row = shown_.rows[prompt_row_ - 1];
    row.fill(host::Cell{' ', kPromptAttribute, true});
    for (std::size_t i = 0; i < kPausePrompt.size(); ++i) {
      row[i] = host::Cell{static_cast<std::uint8_t>(kPausePrompt[i]), kPromptAttribute, true};
    }
  }

  // False when the user ends the view: q, Q, Esc or Ctrl-C.
  bool wait_to_go_on() {
    for (;;) {
      if (host::take_break_request()) {
        broken_ = true;
        return false;
      }
      const std::optional<host::KeyStroke> key = device_.wait_key();
      if (!key) continue;
      const std::uint8_t c = key->character;
      return !(c == 'q' || c == 'Q' || c == host::key::kEsc);
    }
  }

  host::ConsoleDevice& device_;
  int prompt_row_;
  CallerScreen screen_;
  host::ScreenGrid shown_;  // what the terminal was last asked to show
  bool stopped_ = false;
  bool broken_ = false;
};

// The controlling terminal's rows and columns, or nothing when it cannot be asked.
std::optional<winsize> terminal_size() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  winsize size{};
  const bool known = ::ioctl(fd, TIOCGWINSZ, &size) == 0;
  ::close(fd);
  if (!known) return std::nullopt;
  return size;
}

}  // namespace

ScreenTerminal open_screen_terminal() {
  ScreenTerminal opened;
  const std::optional<winsize> size = terminal_size();
  if (size && !host::startup_settings().dumb_terminal && size->ws_col < kLeastColumns) {
    std::fprintf(stderr, "Requires a terminal of at least 80 columns and 24 rows\n");
    opened.status = 1;
    return opened;
  }
  try {
    opened.terminal = host::Terminal::open(host::TerminalSetup::from_environment());
  } catch (const host::TerminalError& error) {
    if (error.failure == host::TerminalFailure::gone) return opened;
    std::fprintf(stderr, "%s\n", error.message());
    opened.status = 1;
    return opened;
  }
  if (size) opened.prompt_row = std::clamp<int>(size->ws_row, 1, CallerScreen::kRows);
  return opened;
}

int run_terminal_view(const DisplayInput& input) {
  const ScreenTerminal opened = open_screen_terminal();
  if (!opened.terminal) return opened.status;
  try {
    show_display(input, *opened.terminal, opened.prompt_row);
  } catch (const host::TerminalError&) {  // it went away: nothing more is written
  }
  opened.terminal->restore();
  return 0;
}

bool show_display(const DisplayInput& input, host::ConsoleDevice& device, int prompt_row) {
  TerminalView view(device, prompt_row);
  input(view);
  view.show(false);
  return view.broken();
}

}  // namespace viewer
