// Running the command interpreter as a child that has the terminal while it runs.
#pragma once

#include <string>

#include "console/program_frame.h"
#include "files/dos_names.h"
#include "files/file_replace.h"

namespace console {

// Lets the console give the terminal to a child and take it back afterwards.
struct TerminalHandover {
  virtual ~TerminalHandover() = default;
  virtual void hand_over() = 0;
  virtual void take_back() = 0;
  // The terminal, which becomes the child's standard input, output and error.
  virtual int descriptor() const = 0;
};

// COMSPEC (leading blanks removed) when set; otherwise `gzcommand` in `interpreter_dir`, or
// in the folder of the running program when that is empty.
std::string interpreter_path(const host::EnvLookup& environment,
                             const std::string& interpreter_dir);

// Runs `interpreter` with "/C" and the command; its exit status other than 0 raises that
// code, a death by signal N raises 128 + N. `terminal` may be null. With `batch` (the batch
// file that the command runs): 75 unless the name still holds it, and the interpreter gets
// its identity in GAZETIK_BATCH_FILE, to run it only while it opens that very file.
void run_shell(const std::string& command, const std::string& interpreter,
               TerminalHandover* terminal, ProgramCounter pc,
               const host::PlacedFile* batch = nullptr);

}  // namespace console
