// The DEC private modes the run changes, in one table: the bytes that set them at start,
// ask for their states (DECRQM) and give them back at the end are all built from it.
// Sequences: CSI ? Pn ; ... h / l  modes set / reset;  CSI ? Pn $ p  the state of mode Pn,
// answered CSI ? Pn ; Ps $ y (DECRPM).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace host {

struct PrivateMode {
  int number;
  bool set_for_run;  // what the run sets it to: true is h, false is l
  bool asked;        // its state is asked at start and given back as reported
  bool usual;        // given back when not asked, or when the terminal did not say
};

// The order is the enter order; each run of neighbours set alike goes in one sequence.
inline constexpr std::array<PrivateMode, 3> kRunModes{{
    {25, false, false, true},   // the cursor: hidden for the run, shown at the end
    {7, false, true, true},     // automatic wrap: off, the console places every cell
    {1036, true, true, false},  // Alt sends ESC
}};

// A mode's state as the terminal reported it; unknown when it did not (no answer, or
// "not recognized").
enum class ModeState { unknown, set, reset };

// The DECRPM state number (1 set, 2 reset, 3 permanently set, 4 permanently reset; 0 not
// recognized) as a state.
ModeState mode_state_from_report(int state);

// The states reported for the modes of kRunModes, by their place in it.
class ReportedModes {
 public:
  ReportedModes() { states_.fill(ModeState::unknown); }
  // Notes a report for `mode`; false when the mode is not one the run asks about.
  bool note(int mode, ModeState state);
  ModeState state_of(int mode) const;

 private:
  std::array<ModeState, kRunModes.size()> states_;
};

// Sets the run's modes.
std::string enter_modes_sequence();
// Asks for the state of each mode that is given back as reported, in table order.
std::string mode_queries();
// Each mode given back as reported, or its usual state; the sequences of the enter
// undone newest first, a sequence whose modes all go back alike staying one.
std::string leave_modes_sequence(const ReportedModes& reported);

}  // namespace host
