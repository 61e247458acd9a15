// What the terminal's terminfo entry says about it, read from the compiled entry itself:
// only whether it draws the DEC special-graphics set, which box-drawing glyphs need on a
// terminal whose character set lacks them.
#pragma once

#include <string>
#include <vector>

#include "host/settings.h"

namespace host {

// Where TERM's compiled entry is looked for, in order: TERMINFO, ~/.terminfo, each part of
// TERMINFO_DIRS (an empty part stands for the system's folders), then the system's folders.
std::vector<std::string> terminfo_directories(const EnvLookup& env);

// The entry of `term` (as d/name or 64/name in one of `directories`) maps the DEC lines:
// its acsc capability holds "qq" and "xx". False for no entry, a damaged one, or a name
// that would leave the folder.
bool terminal_has_dec_graphics(const std::string& term,
                               const std::vector<std::string>& directories);

// The same for this process's TERM.
bool terminal_has_dec_graphics();

}  // namespace host
