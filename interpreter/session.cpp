/*
 * Runs command lines one at a time, passing the shared state_ to run_internal and noting each
 * result through record. run_command tries an internal command, then a batch file, whose text goes
 * through run_batch_text to run_batch_line. Both loops stop once exit_requested is set and end the
 * process on a pending interrupt.
 */
#include "interpreter/session.h"

#include <unistd.h>

#include <cstdlib>

#include "interpreter/batch_file.h"
#include "interpreter/interrupts.h"
#include "interpreter/messages.h"
#include "text/charset.h"

namespace interpreter {

void Session::record(int code) {
  // A code of 0 changes nothing, and later failures do not replace the first: 0, 53, 5 leaves 53.
  if (status_ == 0) status_ = code;
}

void Session::show_prompt() {
  char* cwd = ::getcwd(nullptr, 0);
  out_ << host::locale_charset().shown(cwd != nullptr ? cwd : "?") << '>';
  std::free(cwd);
}

void Session::run_command(std::string_view raw) {
  const BatchLine line = parse_batch_line(raw);
  if (line.command.empty()) return;
  // An empty result means the command is not internal; a result of 0 means it ran and succeeded.
  if (const std::optional<int> code = run_internal(line, state_, out_, env_)) {
    record(*code);
  } else {
    run_batch_file(line);
  }
}

void Session::run_batch_file(const BatchLine& line) {
  const std::optional<std::string> path = find_batch_file(line.word, env_);
  if (!path) {
    out_ << kBadCommand << std::endl;
    record(kBadCommandStatus);
    return;
  }
  std::string text;
  if (const host::DosError code = read_batch_file(*path, text, host::batch_file_setting(env_))) {
    out_ << error_line(code, line.word) << std::endl;
    record(code);
    return;
  }
  run_batch_text(text);
}

void Session::run_batch_line(const std::string& raw) {
  const BatchLine line = parse_batch_line(raw);
  if (line.command.empty()) return;
  if (state_.echo && !line.quiet) {
    show_prompt();
    out_ << host::locale_charset().shown(line.text) << std::endl;
  }
  if (const std::optional<int> code = run_internal(line, state_, out_, env_)) {
    record(*code);
  } else {
    out_ << kBadCommand << std::endl;
    record(kBadCommandStatus);
  }
}

void Session::run_batch_text(std::string_view text) {
  const EchoState outer = state_;
  state_.echo = true;
  for (const std::string& raw : split_batch_lines(text)) {
    if (interrupt_pending()) end_by_interrupt();
    if (state_.exit_requested) break;
    run_batch_line(raw);
  }
  // Only echo is restored. exit_requested stays set, so an EXIT inside a batch file also ends the
  // run_lines loop that started it.
  state_.echo = outer.echo;
}

void Session::run_lines(std::istream& in, bool prompt) {
  std::string raw;
  while (!state_.exit_requested) {
    if (prompt && state_.echo) {
      show_prompt();
      out_ << std::flush;
    }
    if (!std::getline(in, raw)) {
      if (prompt && state_.echo) out_ << std::endl;  // leave the line of the last prompt
      break;
    }
    // A signal that came during the read ends the process before the line just read can run.
    if (interrupt_pending()) end_by_interrupt();
    run_command(raw);
  }
  // Catches a signal that made the read fail or arrived during the last command.
  if (interrupt_pending()) end_by_interrupt();
}

}  // namespace interpreter
