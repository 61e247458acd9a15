/* The floor with the start-up questions: sets raw mode, sends the questions a program sent
 * (a file of them, in order), waits for the answer to the last, which a terminal gives
 * last, writes a file's bytes in one write, gives the terminal's modes back and exits.
 * Built only by the benchmark.
 *
 *   ask_bytes QUESTIONS BYTES
 *
 * The last question must be the cursor's (CSI 6 n), answered CSI row ; column R. */
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

static ssize_t load(const char* path, char* buffer, size_t size) {
  int in = open(path, O_RDONLY);
  if (in < 0) return -1;
  ssize_t n = read(in, buffer, size);
  close(in);
  return n;
}

int main(int argc, char** argv) {
  static char questions[4096], bytes[1 << 16];
  if (argc < 3) return 2;
  ssize_t asked = load(argv[1], questions, sizeof questions);
  ssize_t n = load(argv[2], bytes, sizeof bytes);
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0 || asked < 0 || n < 0) return 2;
  struct termios found, raw;
  if (tcgetattr(tty, &found) != 0) return 2;
  raw = found;
  cfmakeraw(&raw);
  tcsetattr(tty, TCSANOW, &raw);
  if (asked > 0 && write(tty, questions, (size_t)asked) != asked) return 1;
  for (int answered = asked == 0; !answered;) {
    struct pollfd watch = {tty, POLLIN, 0};
    if (poll(&watch, 1, 500) <= 0) break;
    char answer[256];
    ssize_t got = read(tty, answer, sizeof answer);
    for (ssize_t i = 0; i < got; ++i) answered |= answer[i] == 'R';
  }
  int written = write(tty, bytes, (size_t)n) == n;
  tcsetattr(tty, TCSANOW, &found);
  return written ? 0 : 1;
}
