#include "terminal/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "terminal/terminfo.h"

namespace host {

// Sequences for the run as a whole, besides those of its parts (private_modes.h,
// run_modes.h, startup_probe.h, terminal_output.h):
//   CR LF   a fresh line, where a child left one unfinished on the grid's last row
//   BEL     the bell
namespace {

// The PC waited for 8 changes of its 18.2 Hz tick counter after a beep.
constexpr long kBeepWaitNanoseconds = 8L * 65536L * 1000000000L / 1193180L;

void sleep_for_nanoseconds(long nanoseconds) {
  timespec rest{nanoseconds / 1000000000L, nanoseconds % 1000000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

const Charset& or_utf8(const Charset* charset) {
  return charset ? *charset : utf8_charset();
}

// Only a set of the other kind draws glyphs in DEC special graphics, and only where terminfo
// says the terminal has them: that set alone is looked up before the questions go.
bool screen_uses_line_drawing() {
  return kind_of(locale_codeset()) == Charset::Kind::other &&
         terminal_charset().uses_line_drawing();
}

}  // namespace

const char* TerminalError::message() const {
  switch (failure) {
    case TerminalFailure::no_terminal:
      return "Requires a terminal";
    case TerminalFailure::too_small:
      return "Requires a terminal of at least 40 columns and 24 rows";
    case TerminalFailure::gone:
      break;
  }
  return "";
}

TerminalSetup TerminalSetup::from_environment() {
  const StartupSettings& settings = startup_settings();
  TerminalSetup setup;
  setup.dumb_terminal = settings.dumb_terminal;
  if (setup.dumb_terminal) return setup;
  setup.colour_mode = settings.colour_mode;
  setup.text_colour = settings.text_colour;
  setup.line_drawing = screen_uses_line_drawing();
  setup.look_up_screen = [] {
    return ScreenSetup{&terminal_charset(), &locale_charset(), terminal_facts().back_colour_erase};
  };
  return setup;
}

std::unique_ptr<Terminal> Terminal::open(const TerminalSetup& setup) {
  if (setup.dumb_terminal) throw TerminalError{TerminalFailure::no_terminal};
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw TerminalError{TerminalFailure::no_terminal};
  termios found{};
  if (tcgetattr(fd, &found) != 0) {
    ::close(fd);
    throw TerminalError{TerminalFailure::no_terminal};
  }
  const TerminalSize size = Tty(fd).size();
  if (size.columns < 40 || size.rows < 24) {
    ::close(fd);
    throw TerminalError{TerminalFailure::too_small};
  }
  std::unique_ptr<Terminal> terminal(new Terminal(fd, found, setup));
  terminal->start(size, setup);
  return terminal;
}

Terminal::Terminal(int fd, const termios& found, const TerminalSetup& setup)
    : tty_(fd),
      modes_(fd, found, LeaveLook{setup.colour_mode, setup.line_drawing, setup.text_colour}),
      now_(setup.now) {}

Terminal::~Terminal() {
  restore();
  ::close(tty_.fd());
}

// The handlers are in place before the terminal first changes. The questions go as soon as
// raw mode is set, and the screen's parts are built while the answers travel.
void Terminal::start(TerminalSize size, const TerminalSetup& setup) {
  install_signal_handlers();
  look_after_terminal(&modes_.shared());
  tcsetattr(tty_.fd(), TCSANOW, &modes_.shared().raw);
  const InputPump::Clock::time_point asked_at = now_();
  const std::string colour_query = cursor_colour_query(setup.colour_mode);
  const bool asked = send_start_questions(tty_, modes_.shared().enter.view(), colour_query);
  const ScreenSetup screen = setup.look_up_screen ? setup.look_up_screen() : ScreenSetup{};
  frames_.emplace(tty_, modes_, setup.colour_mode, or_utf8(screen.screen_charset),
                  screen.back_colour_erase);
  input_.emplace(tty_, or_utf8(screen.key_charset), now_,
                 [this](const DecodedEvent& event) { modes_.note_answer(event); });
  std::optional<CursorReport> cursor;
  if (asked) cursor = await_start_answers(*input_, !colour_query.empty(), asked_at);
  const StartPlace place = place_at_start(cursor, size);
  frames_->renderer().set_layout(place.top, size);
  geometry_ = place.geometry;
}

void Terminal::bell() {
  frames_->render_pending();
  frames_->append("\a");
  frames_->write_output();
  sleep_for_nanoseconds(kBeepWaitNanoseconds);
}

std::optional<KeyStroke> Terminal::wait_key() {
  for (;;) {
    if (const std::optional<KeyStroke> key = input_->take_key()) return key;
    if (take_redraw_request()) frames_->redraw_last_frame();
    frames_->flush();
    if (!input_->read_or_wait()) return std::nullopt;  // a signal: the caller checks for a break
  }
}

void Terminal::hand_over() {
  flush();
  input_->await_outstanding_answers();
  input_->give_back_unused_keys();
  // Signals wait while the terminal changes hands: a stop between the two steps would give
  // the child raw mode back when continued.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  leave_terminal(modes_.shared(), false);
  modes_.shared().lent = 1;
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

std::optional<GridPosition> Terminal::take_back() {
  modes_.shared().lent = 0;
  input_->forget_waiting();  // the child may have read what was waiting
  if (tty_.gone()) return std::nullopt;
  enter_terminal(modes_.shared());
  frames_->renderer().forget();
  modes_.set_park("", "");  // until the next frame the cursor stays where the child left it
  const std::optional<CursorReport> cursor = ask_after_child(tty_, *input_, now_());
  if (!cursor) return std::nullopt;
  // Nothing the program wrote before counts as shown any more.
  const TerminalSize size = tty_.size();
  const ChildPlace place =
      place_after_child(*cursor, size, frames_->renderer().top(), geometry_.width);
  if (place.new_line) tty_.write("\r\n");
  if (size.rows > 0) frames_->renderer().set_layout(place.top, size);
  return place.cursor;
}

// The last frame and the way out go in one write, so the terminal (and whoever reads it)
// wakes once at the end; the frame goes first where late answers may keep the program.
// A terminal gone meanwhile gets nothing more written.
void Terminal::restore() {
  if (restored_) return;
  restored_ = true;
  try {
    if (frames_) frames_->render_pending();
  } catch (const TerminalError&) {
  }
  look_after_terminal(nullptr);
  if (tty_.gone()) return;
  if (input_) {
    try {
      if (input_->awaited().until()) frames_->write_output();
      input_->await_outstanding_answers();
    } catch (const TerminalError&) {
    }
    input_->give_back_unused_keys();
  }
  try {
    // Before the screen's parts were built (a failure while they were), the way out alone.
    if (frames_) {
      frames_->append(leave_bytes(modes_.shared(), true).view());
      frames_->write_output();
    } else {
      tty_.write(leave_bytes(modes_.shared(), true).view());
    }
  } catch (const TerminalError&) {
  }
  tcsetattr(tty_.fd(), TCSANOW, &modes_.shared().found);
}

}  // namespace host
