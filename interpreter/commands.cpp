/*
 * Dispatches a parsed line on its upper-case command and runs it in-process. ECHO and EXIT leave
 * their effect in the caller's EchoState, which must therefore last from line to line.
 */
#include "interpreter/commands.h"

#include "interpreter/copy_command.h"
#include "text/charset.h"

namespace interpreter {

void echo_command(const std::string& tail, EchoState& state, std::ostream& out) {
  // "on  " counts as ON. With nothing but blanks, npos + 1 wraps to 0 and the word is empty.
  const std::string word = host::dos_upper(tail.substr(0, tail.find_last_not_of(" \t") + 1));
  if (tail.empty()) {
    out << (state.echo ? "ECHO is on" : "ECHO is off") << std::endl;
  } else if (word == "ON" || word == "OFF") {
    state.echo = word == "ON";
  } else {
    out << host::locale_charset().shown(tail) << std::endl;
  }
}

std::optional<int> run_internal(const BatchLine& line, EchoState& state, std::ostream& out,
                                const host::EnvLookup& env) {
  if (line.command == "ECHO") {
    echo_command(line.tail, state, out);
    return 0;
  }
  if (line.command == "COPY") return copy_command(line.arguments, out, env);
  if (line.command == "REM") return 0;
  if (line.command == "EXIT") {
    state.exit_requested = true;
    return 0;
  }
  return std::nullopt;
}

}  // namespace interpreter
