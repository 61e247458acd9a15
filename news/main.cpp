#include <cstdio>
#include <optional>
#include <string>

#include "console/program.h"
#include "news/dispatch.h"

int main(int argc, char** argv) {
  // --help and --version need no terminal: they answer on standard output, as tools do.
  const std::optional<std::string> answer =
      news::tool_answer(console::command_tail_from(argc, argv));
  if (answer) {
    const bool written = std::fputs(answer->c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    return written ? 0 : 1;
  }
  return console::run_program(argc, argv, news::run_gazetik);
}
