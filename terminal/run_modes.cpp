#include "terminal/run_modes.h"

#include <unistd.h>

#include <stdexcept>

#include "terminal/terminal_output.h"

// Sequences, besides the private modes' (private_modes.h) and the cursor colour's
// (terminal_output.h):
//   CSI r      scroll region reset (moves the cursor home)
//   CSI 0 m    attributes reset
//   ESC ( B    the usual character set again, where glyphs used DEC special graphics
namespace host {

namespace {

// The handlers' buffers are sized for the longest bytes the run can put in them: a
// longer text is a fault in this program, never cut.
template <std::size_t Capacity>
void store(ModeBytes<Capacity>& into, std::string_view text) {
  into.clear();
  if (!into.append(text)) throw std::length_error("terminal mode bytes");
}

}  // namespace

termios raw_modes_from(const termios& found) {
  termios raw = found;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  // ISIG stays, so Ctrl-C still raises SIGINT; Ctrl-Z and Ctrl-\ become ordinary keys.
  // NOFLSH: the kernel leaves the queues alone at a Ctrl-C (the break discards the keys
  // itself), so bytes counted as waiting are still there to read and no read blocks, and
  // no sequence half sent to the terminal is cut.
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG | NOFLSH;
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VINTR] = 3;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

std::string leave_sequence(const ReportedModes& reported, const LeaveLook& look,
                           std::string_view cursor_colour) {
  std::string out = leave_modes_sequence(reported);
  out += "\x1b[r\x1b[0m";
  if (look.line_drawing) out += "\x1b(B";
  out += cursor_colour_reset(look.colour_mode, cursor_colour, look.text_colour);
  return out;
}

RunModes::RunModes(int fd, const termios& found, LeaveLook look) : look_(std::move(look)) {
  modes_.fd = fd;
  modes_.found = found;
  modes_.raw = raw_modes_from(found);
  store(modes_.enter, enter_modes_sequence() + cursor_colour_sequence(look_.colour_mode));
  rebuild_leave();
}

void RunModes::note_answer(const DecodedEvent& event) {
  if (event.kind == DecodedEvent::Kind::cursor_colour) {
    cursor_colour_ = event.colour;
  } else if (event.kind == DecodedEvent::Kind::mode_report) {
    if (!reported_.note(event.mode.mode, mode_state_from_report(event.mode.state))) return;
  } else {
    return;
  }
  rebuild_leave();
}

void RunModes::rebuild_leave() {
  const int next = 1 - modes_.leave_index;
  store(modes_.leave[next], leave_sequence(reported_, look_, cursor_colour_));
  modes_.leave_index = next;
}

void RunModes::set_park(std::string_view park, std::string_view finish) {
  const int next = 1 - modes_.park_index;
  store(modes_.park[next], park);
  store(modes_.finish[next], finish);
  modes_.park_index = next;
}

}  // namespace host
