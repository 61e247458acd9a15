/* Writes a file's bytes to the terminal in one write and exits: the floor for the time a
 * program that draws the same screen can take. Built only by the benchmark. */
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char buffer[1 << 16];
  if (argc < 2) return 2;
  int in = open(argv[1], O_RDONLY);
  if (in < 0) return 2;
  ssize_t n = read(in, buffer, sizeof buffer);
  close(in);
  int tty = open("/dev/tty", O_WRONLY);
  if (tty < 0 || n < 0) return 2;
  return write(tty, buffer, (size_t)n) == n ? 0 : 1;
}
