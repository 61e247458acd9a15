// What the run changes on the terminal and the bytes that undo it, kept where the signal
// handlers find them (TerminalModes): raw mode built from the modes found, the enter
// sequence, the leave sequence (rebuilt as the terminal answers what its modes and cursor
// colour were) and the cursor's park, each written into the buffer the handlers do not
// read and then switched to in one store.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

#include "settings/settings.h"
#include "terminal/key_decoder.h"
#include "terminal/private_modes.h"
#include "terminal/signals.h"

namespace host {

// Raw mode for the run, from the modes found at start.
termios raw_modes_from(const termios& found);

// What the leave sequence depends on besides the terminal's answers.
struct LeaveLook {
  ColourMode colour_mode = ColourMode::ansi16;
  bool line_drawing = false;  // glyphs used DEC special graphics: the usual set goes back
  std::string text_colour;    // the palette index COLORFGBG names for the text
};

// The bytes that give back the modes and the cursor's colour as reported (an empty colour:
// none reported) and undo the rest of the run's settings.
std::string leave_sequence(const ReportedModes& reported, const LeaveLook& look,
                           std::string_view cursor_colour);

class RunModes {
 public:
  // `fd` is the terminal's; `found`, its modes as found.
  RunModes(int fd, const termios& found, LeaveLook look);
  RunModes(const RunModes&) = delete;
  RunModes& operator=(const RunModes&) = delete;

  // What the handlers read; its address stays.
  TerminalModes& shared() { return modes_; }
  const TerminalModes& shared() const { return modes_; }

  // A mode's state or the cursor's colour, as the terminal answered: given back at the end.
  // Other events change nothing.
  void note_answer(const DecodedEvent& event);

  // Where the way out puts the cursor, and what it does from there.
  void set_park(std::string_view park, std::string_view finish);

 private:
  void rebuild_leave();

  TerminalModes modes_;
  LeaveLook look_;
  ReportedModes reported_;
  std::string cursor_colour_;
};

}  // namespace host
