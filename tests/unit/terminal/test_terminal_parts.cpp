// The terminal's parts on a pseudo-terminal: the test holds the terminal's side (master)
// and plays the terminal; the parts get the program's side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "terminal/frame_queue.h"
#include "terminal/input_pump.h"
#include "terminal/run_modes.h"
#include "terminal/startup_probe.h"
#include "terminal/tty.h"

namespace {

using host::CursorReport;
using host::DecodedEvent;
using host::InputPump;
using host::Tty;
using Clock = InputPump::Clock;

// A pseudo-terminal in raw mode, 25 rows of 80 columns.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    termios raw{};
    cfmakeraw(&raw);
    winsize size{25, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, &raw, &size) != 0) ADD_FAILURE() << "openpty";
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    ::close(slave);
  }
  void hang_up() {
    ::close(master);
    master = -1;
  }
  void send(const std::string& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the program wrote, until `ending` has come or nothing came for a while.
  std::string received(const std::string& ending = {}) const {
    std::string got;
    for (;;) {
      if (!ending.empty() && got.find(ending) != got.npos) return got;
      pollfd watch{master, POLLIN, 0};
      if (::poll(&watch, 1, ending.empty() ? 50 : 2000) <= 0) return got;
      char buffer[256];
      const ssize_t count = ::read(master, buffer, sizeof buffer);
      if (count <= 0) return got;
      got.append(buffer, static_cast<std::size_t>(count));
    }
  }
  int waiting() const {
    int count = 0;
    ioctl(slave, FIONREAD, &count);
    return count;
  }
};

struct Answers {
  std::vector<DecodedEvent> events;
  InputPump::AnswerSink sink() {
    return [this](const DecodedEvent& event) { events.push_back(event); };
  }
};

TEST(TerminalParts, GridPlacesAtStartAndAfterAChild) {
  using host::place_at_start;
  const struct {
    std::optional<CursorReport> cursor;
    host::TerminalSize size;
    int top, width, row, column;
  } starts[] = {
      {CursorReport{40, 7}, {50, 132}, 16, 80, 25, 7},
      {CursorReport{3, 90}, {50, 132}, 1, 80, 3, 80},  // the top 25; column within the grid
      {std::nullopt, {24, 60}, 1, 40, 24, 1},          // no answer: the last row
      {CursorReport{99, 1}, {30, 80}, 6, 80, 25, 1},   // a row past the bottom is the bottom
  };
  for (const auto& c : starts) {
    const host::StartPlace place = place_at_start(c.cursor, c.size);
    EXPECT_EQ(place.top, c.top);
    EXPECT_EQ(place.geometry.width, c.width);
    EXPECT_EQ(place.geometry.cursor_row, c.row);
    EXPECT_EQ(place.geometry.cursor_column, c.column);
  }
  const struct {
    CursorReport cursor;
    int top;
    int new_top, row, column;
    bool new_line;
  } children[] = {
      {{10, 5}, 1, 1, 10, 5, false},   // inside the grid: it stays
      {{40, 1}, 1, 16, 25, 1, false},  // below it: the grid moves down to hold the cursor
      {{25, 9}, 1, 2, 25, 1, true},    // unfinished on the last row: a fresh line
      {{50, 9}, 26, 26, 25, 1, true},  // the same on the terminal's last row: it scrolls
  };
  for (const auto& c : children) {
    const host::ChildPlace place = host::place_after_child(c.cursor, {50, 132}, c.top, 80);
    EXPECT_EQ(place.top, c.new_top) << c.cursor.row;
    EXPECT_EQ(place.cursor.row, c.row) << c.cursor.row;
    EXPECT_EQ(place.cursor.column, c.column) << c.cursor.row;
    EXPECT_EQ(place.new_line, c.new_line) << c.cursor.row;
  }
}

// The questions go in one write before the enter sequence; a key typed before the answers
// is kept for the program, the answers reach the sink, the cursor's answer is the place,
// and keys typed after it stay in the terminal.
TEST(TerminalParts, StartQuestionsAreAnsweredAndKeysBeforeThemKept) {
  Pty pty;
  Tty tty(pty.slave);
  Answers answers;
  InputPump input(tty, host::utf8_charset(), Clock::now, answers.sink());
  std::thread terminal([&pty] {
    const std::string asked = pty.received("\x1b[?99h");
    EXPECT_EQ(asked, "\x1b[?7$p\x1b[?1036$p\x1b]12;?\a\x1b[6n\x1b[?99h");
    pty.send("q\x1b[?7;2$y\x1b[?1036;1$y\x1b]12;rgb:ffff/0000/0000\a\x1b[12;5Rls\r");
  });
  const std::optional<CursorReport> cursor =
      host::ask_at_start(tty, input, "\x1b[?99h", "\x1b]12;?\a", Clock::now());
  terminal.join();
  ASSERT_TRUE(cursor);
  EXPECT_EQ(*cursor, (CursorReport{12, 5}));
  ASSERT_EQ(answers.events.size(), 4u);
  EXPECT_EQ(answers.events[0].mode, (host::ModeReport{7, 2}));
  EXPECT_EQ(answers.events[2].colour, "rgb:ffff/0000/0000");
  EXPECT_EQ(input.take_key(), (host::KeyStroke{'q', 0}));
  EXPECT_TRUE(input.answered());
  EXPECT_EQ(pty.waiting(), 3);  // what follows the answers is not read
}

// The program sets itself up between the questions and the wait: the answers that came
// meanwhile, all of them before the input is even made, are taken as answers, not keys.
TEST(TerminalParts, AnswersThatCameBeforeTheWaitAreTaken) {
  Pty pty;
  Tty tty(pty.slave);
  const auto asked_at = Clock::now();
  ASSERT_TRUE(host::send_start_questions(tty, "E", "\x1b]12;?\a"));
  EXPECT_EQ(pty.received("E"), "\x1b[?7$p\x1b[?1036$p\x1b]12;?\a\x1b[6nE");
  pty.send("\x1b[?7;1$y\x1b[?1036;2$y\x1b]12;rgb:0000/ffff/0000\a\x1b[9;3Rk");
  while (pty.waiting() < 50) std::this_thread::yield();
  Answers answers;
  InputPump input(tty, host::utf8_charset(), Clock::now, answers.sink());
  EXPECT_EQ(host::await_start_answers(input, true, asked_at), (CursorReport{9, 3}));
  ASSERT_EQ(answers.events.size(), 4u);
  EXPECT_EQ(answers.events[2].colour, "rgb:0000/ffff/0000");
  EXPECT_EQ(input.take_key(), std::nullopt);  // no answer was read as keys
  EXPECT_EQ(pty.waiting(), 1);  // the key typed after the answers stays in the terminal
}

// Keys already waiting would come before the answers: nothing is asked, and with no answer
// the wait for one ends when the clock it is given says so.
TEST(TerminalParts, NoQuestionPastTypeaheadAndNoAnswerEndsTheWait) {
  Pty pty;
  Tty tty(pty.slave);
  Answers answers;
  InputPump input(tty, host::utf8_charset(), Clock::now, answers.sink());
  pty.send("x");
  while (pty.waiting() == 0) std::this_thread::yield();
  EXPECT_EQ(host::ask_at_start(tty, input, "E", "", Clock::now()), std::nullopt);
  EXPECT_EQ(pty.received(), "E");
  EXPECT_FALSE(input.asked());

  Pty silent;
  Tty quiet(silent.slave);
  auto fake = Clock::now();
  InputPump waiting(
      quiet, host::utf8_charset(), [&fake] { return fake += std::chrono::milliseconds(600); },
      answers.sink());
  const auto started = Clock::now();
  EXPECT_EQ(host::ask_at_start(quiet, waiting, "", "", Clock::now()), std::nullopt);
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(250));
}

// The answers are read in pieces as long as they must be, the shortest cursor answer last,
// and keys typed right after it stay in the terminal, unread.
TEST(TerminalParts, AnswersAreReadUpToTheCursorAnswerAndNoFurther) {
  Pty pty;
  Tty tty(pty.slave);
  Answers answers;
  InputPump input(tty, host::utf8_charset(), Clock::now, answers.sink());
  std::thread terminal([&pty] {
    pty.received("\x1b[6n");
    // One mode answered, the other not (as some terminals do): the first read ends inside
    // the mode's answer, and the next can reach exactly the end of the shortest cursor answer.
    pty.send("\x1b[?7;1$y\x1b[1;1Rls\r");
  });
  EXPECT_EQ(host::ask_at_start(tty, input, "", "", Clock::now()), (CursorReport{1, 1}));
  terminal.join();
  EXPECT_EQ(answers.events.size(), 2u);
  EXPECT_EQ(pty.waiting(), 3);
}

// A read takes no more than the program will use: keys past it stay in the terminal.
TEST(TerminalParts, InputIsReadOnlyAsFarAsItIsUsed) {
  Pty pty;
  Tty tty(pty.slave);
  Answers answers;
  InputPump input(tty, host::utf8_charset(), Clock::now, answers.sink());
  pty.send("ab\rcd\r");
  input.expect_lines(1);
  std::string got;
  while (got.size() < 3) {
    if (const auto key = input.take_key()) {
      got += static_cast<char>(key->character);
    } else {
      ASSERT_TRUE(input.read_or_wait());
    }
  }
  EXPECT_EQ(got, "ab\r");
  EXPECT_EQ(pty.waiting(), 3);
}

// A terminal that hangs up is reported once, thrown, and nothing more is written to it.
TEST(TerminalParts, AHangUpIsThrownAndNothingMoreWritten) {
  Pty pty;
  Tty tty(pty.slave);
  Answers answers;
  InputPump input(tty, host::utf8_charset(), Clock::now, answers.sink());
  pty.hang_up();
  try {
    input.read_or_wait();
    ADD_FAILURE() << "no error";
  } catch (const host::TerminalError& error) {
    EXPECT_EQ(error.failure, host::TerminalFailure::gone);
  }
  EXPECT_TRUE(tty.gone());
  EXPECT_THROW(tty.write("x"), host::TerminalError);
}

// Frames wait until flushed, then go in one write; the park for the way out follows the
// frame drawn.
TEST(TerminalParts, FramesWaitForTheFlush) {
  Pty pty;
  Tty tty(pty.slave);
  host::RunModes modes(pty.slave, termios{}, host::LeaveLook{host::ColourMode::none, false, ""});
  host::FrameQueue frames(tty, modes, host::ColourMode::none);
  frames.renderer().set_layout(1, {25, 80});
  host::ScreenGrid grid;
  grid.at(3, 4) = host::Cell{'A', 7, true};
  frames.present(host::Frame{grid, 3, 5, true, 0, false});
  grid.at(3, 5) = host::Cell{'B', 7, true};
  frames.present(host::Frame{grid, 3, 6, true, 0, false});
  EXPECT_EQ(pty.received(), "");
  frames.flush();
  EXPECT_EQ(pty.received(), "\x1b[3;4H\x1b[0mAB\x1b[?25h");
  EXPECT_EQ(host::leave_bytes(modes.shared(), false)
                .view()
                .substr(modes.shared().leave[modes.shared().leave_index].length),
            "\x1b[3;6H");
}

}  // namespace
