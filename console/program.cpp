#include "console/program.h"

#include <cstdio>
#include <new>
#include <optional>

#include "settings/settings.h"
#include "terminal/signals.h"
#include "terminal/terminal.h"

namespace console {

namespace {

std::string the_command_tail;

// run_shell gives the terminal to the interpreter in the modes found at start.
// Afterwards the interpreter's output stays on the screen where the program does not
// write again, as it did when both wrote into the same video memory.
class TerminalLender final : public TerminalHandover {
 public:
  TerminalLender(host::Terminal& terminal, TextConsole& console)
      : terminal_(terminal), console_(console) {}
  void hand_over() override { terminal_.hand_over(); }
  void take_back() override {
    const std::optional<host::GridPosition> cursor = terminal_.take_back();
    console_.yield_screen_to_child_output();
    // What comes next (a run-time error report) goes below what the child wrote.
    if (cursor) console_.place_cursor_after_child(cursor->row, cursor->column);
  }
  int descriptor() const override { return terminal_.descriptor(); }

 private:
  host::Terminal& terminal_;
  TextConsole& console_;
};

// How the body ended: the exit status, whether it failed (its unfinished files are then
// discarded), the report to show and whether the terminal went away.
struct Ending {
  int status = 0;
  bool failed = false;
  std::optional<std::string> report;
  bool terminal_gone = false;
};

Ending failure(host::DosError code, ProgramCounter pc) {
  return {code, true, runtime_error_report(code, pc), false};
}

// Every exception ends here, so that no way out skips closing the files.
Ending run_body(Layer& layer, ProgramBody body) {
  try {
    start_program(layer);
    body(layer);
  } catch (const ProgramEnd&) {
  } catch (const RuntimeError& error) {
    return failure(error.code, error.pc);
  } catch (const std::bad_alloc&) {
    return failure(host::dos_error::kOutOfMemory, ProgramCounter{0});
  } catch (const host::TerminalError&) {  // it went away: the only failure once running
    return {0, true, std::nullopt, true};
  } catch (...) {
    return failure(host::dos_error::kInternalError, ProgramCounter{0});
  }
  return {};
}

// The report goes out last; a terminal that goes away meanwhile is given up.
void show_report(TextConsole& console, Ending& ending) {
  if (!ending.report || ending.terminal_gone) return;
  try {
    console.write_error_report(*ending.report);
  } catch (const host::TerminalError&) {
    ending.terminal_gone = true;
  } catch (...) {
  }
}

// A failed start-up check says which; a terminal that went away at once ends quietly.
int start_failed(const host::TerminalError& error) {
  if (error.failure == host::TerminalFailure::gone) return 0;
  std::fprintf(stderr, "%s\n", error.message());
  return 1;
}

}  // namespace

int run_program(int argc, char** argv, ProgramBody body) {
  // Before the terminal is touched: a break from here on is an ordinary quiet end.
  host::install_signal_handlers();
  std::unique_ptr<host::Terminal> terminal;
  try {
    terminal = host::Terminal::open(host::TerminalSetup::from_environment());
  } catch (const host::TerminalError& error) {
    return start_failed(error);
  }
  // The locale's set was built as the terminal's start-up answers travelled.
  the_command_tail = command_tail_from(argc, argv);
  TextConsole console(*terminal, host::startup_settings().retrace_sync);
  TerminalLender lender(*terminal, console);
  SystemServicesOptions options;
  options.terminal = &lender;
  // What the program drew shows before it sleeps.
  options.sleep = [&terminal](std::chrono::nanoseconds duration) {
    terminal->flush();
    sleep_through_signals(duration);
  };
  SystemServices system(std::move(options));
  Layer layer{console, system};
  Ending ending = run_body(layer, body);
  show_report(console, ending);
  system.close_all(ending.failed);
  terminal->restore();
  return ending.status;
}

void start_program(Layer& layer) {
  layer.console.check_break();
}

std::string command_tail() {
  return the_command_tail;
}

void write_line(TextConsole& console, std::string_view text) {
  console.print_text(text);
  console.end_line();
}

}  // namespace console
