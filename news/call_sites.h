// Every call site in GAZETIK of an operation that can fail, with the number that a run-time
// error there reports. Each number is positive and used once.
#pragma once

#include <array>
#include <cstdint>

#include "console/program_frame.h"

namespace news::site {

using console::ProgramCounter;

// Each constant goes to the one call it numbers, as run_gazetik passes banner_colour to
// set_foreground. A new constant must also be entered in kSingles, or the check at the end does
// not see it.
inline constexpr ProgramCounter banner_colour{100};
inline constexpr ProgramCounter info_first_colour{200};
inline constexpr ProgramCounter info_second_colour{201};
inline constexpr ProgramCounter pepsi_heading_colour{300};
inline constexpr ProgramCounter pepsi_ingredients_colour{301};
inline constexpr ProgramCounter pepsi_remark_colour{302};
inline constexpr ProgramCounter entry_title_colour{400};
inline constexpr ProgramCounter entry_top_rule_place{401};
inline constexpr ProgramCounter entry_heading_title_place{402};
inline constexpr ProgramCounter entry_heading_colour{403};
inline constexpr ProgramCounter entry_heading_place{404};
inline constexpr ProgramCounter entry_body_title_colour{405};
inline constexpr ProgramCounter entry_body_title_place{406};
inline constexpr ProgramCounter entry_body_rule_colour{407};
inline constexpr ProgramCounter entry_body_rule_place{408};
inline constexpr ProgramCounter entry_body_colour{409};
inline constexpr ProgramCounter entry_body_line_place{410};

inline constexpr ProgramCounter bulletin_open{500};
inline constexpr ProgramCounter bulletin_date{501};
inline constexpr ProgramCounter bulletin_close{502};

// One file_print and one file_end_line site for each of the bulletin's 21 lines.
template <std::uint32_t kFirst>
consteval std::array<ProgramCounter, 21> numbered_sites() {
  std::array<ProgramCounter, 21> sites{};
  // Element i gets kFirst + i, so with kFirst 601 the elements run from 601 to 621.
  for (std::uint32_t i = 0; i < sites.size(); ++i) sites[i] = ProgramCounter{kFirst + i};
  return sites;
}
inline constexpr std::array bulletin_print = numbered_sites<601>();     // line 1 is 601
// These run from 701 to 721, clear of the print sites. The same index in both arrays belongs to
// the same bulletin line, so a line's two numbers differ by 100.
inline constexpr std::array bulletin_end_line = numbered_sites<701>();  // line 1 is 701

// The array's size is deduced from this list, and all_sites grows with it.
inline constexpr std::array kSingles = {
    banner_colour,          info_first_colour,        info_second_colour,
    pepsi_heading_colour,   pepsi_ingredients_colour, pepsi_remark_colour,
    entry_title_colour,     entry_top_rule_place,     entry_heading_title_place,
    entry_heading_colour,   entry_heading_place,      entry_body_title_colour,
    entry_body_title_place, entry_body_rule_colour,   entry_body_rule_place,
    entry_body_colour,      entry_body_line_place,    bulletin_open,
    bulletin_date,          bulletin_close,
};

// The 42 stands for the two arrays of 21, which with the 20 singles makes 62 sites. It does not
// follow the arrays: if their length changes, this number must change in both places. Too small a
// value does not compile, since constant evaluation rejects an index past the end; too large a
// value leaves entries at the end that no site filled.
consteval std::array<ProgramCounter, kSingles.size() + 42> all_sites() {
  std::array<ProgramCounter, kSingles.size() + 42> all{};
  std::size_t next = 0;
  for (ProgramCounter pc : kSingles) all[next++] = pc;
  for (ProgramCounter pc : bulletin_print) all[next++] = pc;
  for (ProgramCounter pc : bulletin_end_line) all[next++] = pc;
  return all;
}
inline constexpr std::array kAll = all_sites();

// Runs at compile time, so a number given twice, such as a single site numbered 601, stops the
// build.
static_assert(console::distinct_and_positive(kAll),
              "every call site needs its own positive number");

}  // namespace news::site
