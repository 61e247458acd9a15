// What the terminal's terminfo entry says about it, read from the compiled entry itself:
// whether it draws the DEC special-graphics set, which box-drawing glyphs need on a
// terminal whose character set lacks them, and whether it erases in the background colour.
#pragma once

#include <string>
#include <vector>

#include "settings/settings.h"
#include "text/charset.h"

namespace host {

// Where TERM's compiled entry is looked for, in order: TERMINFO, ~/.terminfo, each part of
// TERMINFO_DIRS (an empty part stands for the system's folders), then the system's folders.
std::vector<std::string> terminfo_directories(const EnvLookup& env);

struct TerminalFacts {
  // acsc holds "qq" and "xx": the DEC lines are drawn.
  bool dec_graphics = false;
  // bce: an erase fills cells with the background colour in force, not the terminal's own.
  // Taken as there when no entry is found, as nearly every terminal has it.
  bool back_colour_erase = true;
};

// The entry of `term` (as d/name or 64/name in one of `directories`); the first folder that
// holds it decides. No entry, or a name that would leave the folder, gives the defaults; a
// damaged entry gives neither capability.
TerminalFacts terminal_facts(const std::string& term, const std::vector<std::string>& directories);

// The same for this process's TERM, read once.
const TerminalFacts& terminal_facts();

// The locale's set as this terminal draws it: in a set without box drawing of its own, the
// DEC lines only where the entry says the terminal has them.
const Charset& terminal_charset();

}  // namespace host
