#include "console/program.h"
#include "news/dispatch.h"

int main(int argc, char** argv) {
  return console::run_program(argc, argv, news::run_gazetik);
}
