// Ctrl-C, SIGTERM and SIGHUP during a copy: the handler only records the signal, so that
// the copy in progress can remove its partial file before the interpreter ends by it.
#pragma once

namespace interpreter {

// Installs the recording handler (without SA_RESTART, so a long copy call returns early).
void install_interrupt_handlers();

// Whether one of the signals has arrived.
bool interrupt_pending();

// Ends the process by the signal that arrived, with its default action, so the caller sees
// the interpreter killed by it. Call only when interrupt_pending().
[[noreturn]] void end_by_interrupt();

}  // namespace interpreter
