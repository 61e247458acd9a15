/*
 * Builds the terminal strings that set, query and give back the modes in kRunModes, and keeps the
 * states reported for them. Entering and leaving split the table into the same groups through
 * group_end, so leaving can undo them in reverse. Reports passed to note decide what
 * leave_modes_sequence gives back; without one, the table's usual state does.
 */
#include "terminal/private_modes.h"

#include <string_view>

namespace host {

namespace {

constexpr std::string_view kPrivate = "\x1b[?";

// The table size means "not found", so callers compare against it before indexing.
std::size_t place_of(int mode) {
  for (std::size_t at = 0; at < kRunModes.size(); ++at) {
    if (kRunModes[at].number == mode) return at;
  }
  return kRunModes.size();
}

// One sequence setting each mode in [first, last) of the table to `set`.
void append_modes(std::string& out, std::size_t first, std::size_t last, bool set) {
  out += kPrivate;
  for (std::size_t at = first; at < last; ++at) {
    if (at != first) out += ';';
    out += std::to_string(kRunModes[at].number);
  }
  out += set ? 'h' : 'l';
}

// The end of the enter sequence that starts at `first`: its neighbours set alike.
std::size_t group_end(std::size_t first) {
  // Starting at first + 1 makes every group at least one mode long, so loops that step by
  // group_end always advance.
  std::size_t last = first + 1;
  while (last < kRunModes.size() && kRunModes[last].set_for_run == kRunModes[first].set_for_run) {
    ++last;
  }
  return last;
}

// A mode not asked about is never reported (ReportedModes::note), so takes its usual state.
bool given_back_set(const PrivateMode& mode, const ReportedModes& reported) {
  switch (reported.state_of(mode.number)) {
    case ModeState::set:
      return true;
    case ModeState::reset:
      return false;
    case ModeState::unknown:
      break;
  }
  return mode.usual;
}

}  // namespace

ModeState mode_state_from_report(int state) {
  if (state == 1 || state == 3) return ModeState::set;
  if (state == 2 || state == 4) return ModeState::reset;
  return ModeState::unknown;
}

bool ReportedModes::note(int mode, ModeState state) {
  const std::size_t at = place_of(mode);
  if (at == kRunModes.size() || !kRunModes[at].asked) return false;
  // A later report for the same mode replaces the earlier one.
  states_[at] = state;
  return true;
}

ModeState ReportedModes::state_of(int mode) const {
  const std::size_t at = place_of(mode);
  return at == kRunModes.size() ? ModeState::unknown : states_[at];
}

std::string enter_modes_sequence() {
  std::string out;
  // With the present table this gives ESC[?25;7l and then ESC[?1036h.
  for (std::size_t first = 0; first < kRunModes.size(); first = group_end(first)) {
    append_modes(out, first, group_end(first), kRunModes[first].set_for_run);
  }
  return out;
}

std::string mode_queries() {
  std::string out;
  for (const PrivateMode& mode : kRunModes) {
    if (!mode.asked) continue;
    out += kPrivate;
    out += std::to_string(mode.number);
    out += "$p";
  }
  return out;
}

std::string leave_modes_sequence(const ReportedModes& reported) {
  // Groups can only be found walking forward, so their starts are kept for the backward pass; one
  // slot per mode is enough.
  std::array<std::size_t, kRunModes.size()> starts{};
  std::size_t groups = 0;
  for (std::size_t first = 0; first < kRunModes.size(); first = group_end(first)) {
    starts[groups++] = first;
  }
  std::string out;
  while (groups > 0) {
    const std::size_t first = starts[--groups];
    const std::size_t last = group_end(first);
    const bool set = given_back_set(kRunModes[first], reported);
    bool alike = true;
    for (std::size_t at = first; at < last; ++at) {
      alike = alike && given_back_set(kRunModes[at], reported) == set;
    }
    if (alike) {
      append_modes(out, first, last, set);
      continue;
    }
    // Mixed states need one sequence per mode, last first: if 7 was reported reset, ESC[?7l goes
    // out before ESC[?25h. Testing before the decrement stops the unsigned index at first.
    for (std::size_t at = last; at-- > first;) {
      append_modes(out, at, at + 1, given_back_set(kRunModes[at], reported));
    }
  }
  return out;
}

}  // namespace host
