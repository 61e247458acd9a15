#include "console/program.h"

#include <cstdio>
#include <new>

#include "host/terminal.h"

extern char** environ;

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
    terminal_.take_back();
    console_.yield_screen_to_child_output();
  }

 private:
  host::Terminal& terminal_;
  TextConsole& console_;
};

int run_body(Layer& layer, host::Terminal& terminal, ProgramBody body, bool& failed) {
  try {
    start_program(layer);
    body(layer);
  } catch (const ProgramEnd&) {
  } catch (const RuntimeError& error) {
    failed = true;
    layer.console.write_error_report(runtime_error_report(error.code, error.pc));
    return error.code;
  } catch (const std::bad_alloc&) {
    failed = true;
    layer.console.write_error_report(runtime_error_report(7, ProgramCounter{0}));
    return 7;
  } catch (const host::TerminalGone&) {
    failed = true;
    terminal.abandon();
  }
  return 0;
}

}  // namespace

int run_program(int argc, char** argv, ProgramBody body) {
  host::StartFailure failure = host::StartFailure::none;
  std::unique_ptr<host::Terminal> terminal = host::Terminal::open(failure);
  if (!terminal) {
    std::fprintf(stderr, "%s\n", host::start_failure_message(failure));
    return 1;
  }
  the_command_tail = command_tail_from(argc, argv);
  TextConsole console(*terminal, retrace_sync_from_environment(environ));
  TerminalLender lender(*terminal, console);
  SystemServicesOptions options;
  options.terminal = &lender;
  SystemServices system(std::move(options));
  Layer layer{console, system};
  bool failed = false;
  const int status = run_body(layer, *terminal, body, failed);
  system.close_all(failed);
  terminal->restore();
  return status;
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
