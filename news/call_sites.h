// Every call site in GAZETIK of an operation that can fail, with the number that a run-time
// error there reports. Each number is positive and used once.
#pragma once

#include <algorithm>
#include <array>

#include "console/program_frame.h"

namespace news::site {

using console::ProgramCounter;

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

inline constexpr std::array kAll = {
    banner_colour,          info_first_colour,        info_second_colour,
    pepsi_heading_colour,   pepsi_ingredients_colour, pepsi_remark_colour,
    entry_title_colour,     entry_top_rule_place,     entry_heading_title_place,
    entry_heading_colour,   entry_heading_place,      entry_body_title_colour,
    entry_body_title_place, entry_body_rule_colour,   entry_body_rule_place,
    entry_body_colour,      entry_body_line_place,
};

consteval bool all_distinct_and_positive() {
  for (std::size_t i = 0; i < kAll.size(); ++i) {
    if (kAll[i].value == 0) return false;
    for (std::size_t j = i + 1; j < kAll.size(); ++j) {
      if (kAll[i].value == kAll[j].value) return false;
    }
  }
  return true;
}
static_assert(all_distinct_and_positive(), "every call site needs its own positive number");

}  // namespace news::site
