/*
 * Runs the installer through console::run_program, whose result becomes the exit status.
 */
#include "console/program.h"
#include "install/dialogue.h"

int main(int argc, char** argv) {
  return console::run_program(argc, argv, install::run_installer);
}
