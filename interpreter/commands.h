// The internal commands: ECHO, COPY, REM and EXIT.
#pragma once

#include <optional>
#include <ostream>

#include "files/dos_names.h"
#include "interpreter/batch_line.h"

namespace interpreter {

struct EchoState {
  bool echo = true;             // lines of a batch file are shown before they run
  bool exit_requested = false;  // EXIT was given: no further line runs
};

// Runs `line` if its command is internal and returns its status (0 or an error code);
// nullopt when the command is none of them.
std::optional<int> run_internal(const BatchLine& line, EchoState& state, std::ostream& out,
                                const host::EnvLookup& env);

// ECHO: alone it reports the state, with ON or OFF it sets it, else it prints its text.
void echo_command(const std::string& tail, EchoState& state, std::ostream& out);

}  // namespace interpreter
