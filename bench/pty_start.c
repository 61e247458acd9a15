/* Start-up times on a pseudo-terminal of 80x25 that answers as a terminal would: the
 * program's time from fork to its first frame and to its exit, against a program that
 * writes the same bytes (write_bytes), in interleaved runs. Built only by the benchmark.
 *
 *   pty_start RUNS WRITE_BYTES PROGRAM [ARGS...]
 *
 * Prints one line: the medians in microseconds, first frame and exit for the program,
 * then for the floor:  first_us exit_us floor_first_us floor_exit_us
 *
 * The first frame is the first text (printable, outside escape sequences) that arrives
 * after the first answer, or, where nothing was asked, the first text: the modes set
 * before it are not the frame.
 *
 * Queries answered, each in the order it arrives, as xterm answers them:
 *   CSI 6 n          cursor position    -> CSI 25 ; 1 R
 *   CSI ? Pn $ p     mode (DECRQM)      -> CSI ? Pn ; 2 $ y  (7, wrap: 1 set)
 *   CSI c, CSI 0 c   device attributes  -> CSI ? 62 ; 22 c
 *   CSI > c          secondary DA       -> CSI > 41 ; 380 ; 0 c
 *
 * With PTY_START_KEYS set, its bytes are typed once the first frame has come: for a
 * program that waits for a key to end (gzedit and Ctrl-Q).
 *
 * With PTY_START_VERSUS set to another program, that program runs in the floor's place,
 * with the same arguments: two builds side by side, run for run. The line then also holds
 * the medians of each one's processor time (user and system):
 *   first_us exit_us other_first_us other_exit_us cpu_us other_cpu_us
 *
 * With PTY_START_ASK set to bench/ask_bytes, that program runs third in each round with the
 * queries the program sent and the bytes it wrote: the floor of a program that asks the
 * same questions and waits for their answers. The line then ends with its medians:
 *   first_us exit_us floor_first_us floor_exit_us ask_first_us ask_exit_us
 *
 * With PTY_START_TYPEAHEAD set, its bytes wait in the terminal's input when the program
 * and the floor start (as keys typed ahead of them; the terminal's echo and line editing
 * off for them).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { kRows = 25, kColumns = 80 };

static char** child_environment;
static double last_cpu_us; /* the processor time of the run that ended last */
static const char* keys_after_frame;

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

/* A small scanner for the queries above; it keeps its state across reads. */
struct scanner {
  int state; /* 0 text, 1 after ESC, 2 inside CSI */
  char params[32];
  size_t length;
  FILE* keep;   /* where the bytes that are not queries go, if anywhere */
  FILE* asked;  /* where the queries go, in order, if anywhere */
  int answered; /* queries answered so far */
};

static void answer(int master, const char* reply) {
  size_t done = 0, size = strlen(reply);
  while (done < size) {
    ssize_t n = write(master, reply + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += (size_t)n;
  }
}

/* Answers the query that ends with `final`, if it is one; true when it was. */
static int answer_query(int master, const char* params, char final) {
  char reply[64];
  if (final == 'n' && strcmp(params, "6") == 0) {
    snprintf(reply, sizeof reply, "\x1b[%d;1R", kRows);
  } else if (final == 'p' && params[0] == '?' && strchr(params, '$')) {
    int mode = atoi(params + 1);
    snprintf(reply, sizeof reply, "\x1b[?%d;%d$y", mode, mode == 7 ? 1 : 2);
  } else if (final == 'c' && (params[0] == '\0' || strcmp(params, "0") == 0)) {
    snprintf(reply, sizeof reply, "\x1b[?62;22c");
  } else if (final == 'c' && params[0] == '>') {
    snprintf(reply, sizeof reply, "\x1b[>41;380;0c");
  } else {
    return 0;
  }
  answer(master, reply);
  return 1;
}

static void keep(struct scanner* s, const char* bytes, size_t size) {
  if (s->keep) fwrite(bytes, 1, size, s->keep);
}

/* Scans `data`, answering each query; returns how many bytes of it were text: printable,
 * outside every escape sequence (a control sequence, a string such as OSC). */
static size_t scan(struct scanner* s, int master, const char* data, size_t size) {
  size_t text = 0;
  for (size_t i = 0; i < size; ++i) {
    char c = data[i];
    if (s->state == 0) {
      if (c == '\x1b') {
        s->state = 1;
      } else {
        text += (unsigned char)c >= 0x20 && c != 0x7f;
        keep(s, &c, 1);
      }
    } else if (s->state == 1) {
      s->state = c == '[' ? 2 : c == ']' ? 3 : 0;
      s->length = 0;
      if (c != '[') {
        keep(s, "\x1b", 1);
        keep(s, &c, 1);
      }
    } else if (s->state == 3 || s->state == 4) { /* OSC, to BEL or ESC \ */
      keep(s, &c, 1);
      s->state = c == '\a' || (s->state == 4 && c == '\\') ? 0 : c == '\x1b' ? 4 : 3;
    } else if ((unsigned char)c >= 0x40 && (unsigned char)c <= 0x7e) {
      s->params[s->length] = '\0';
      if (answer_query(master, s->params, c)) {
        ++s->answered;
        if (s->asked) fprintf(s->asked, "\x1b[%s%c", s->params, c);
      } else {
        keep(s, "\x1b[", 2);
        keep(s, s->params, s->length);
        keep(s, &c, 1);
      }
      s->state = 0;
    } else if (s->length + 1 < sizeof s->params) {
      s->params[s->length++] = c;
    }
  }
  return text;
}

/* Puts `keys` in the terminal's input, with echo and line editing off, and waits until
 * the terminal holds them; the terminal's descriptor, kept open for the program (closing
 * the last one before the program opens it would end the master's reads), or -1. */
static int type_ahead(int master, const char* slave_name, const char* keys) {
  int slave = open(slave_name, O_RDWR | O_NOCTTY);
  if (slave < 0) return -1;
  struct termios modes;
  tcgetattr(slave, &modes);
  modes.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
  tcsetattr(slave, TCSANOW, &modes);
  answer(master, keys);
  int waiting = 0;
  for (double until = now_us() + 1e5; now_us() < until;) {
    if (ioctl(slave, FIONREAD, &waiting) == 0 && waiting >= (int)strlen(keys)) break;
  }
  if (waiting >= (int)strlen(keys)) return slave;
  close(slave);
  return -1;
}

/* The program on a new pseudo-terminal of 80x25 as its controlling terminal; the
 * master's descriptor, or -1. `started` is taken just before the fork. */
static int spawn(char** argv, const char* keys, pid_t* pid, double* started) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const char* slave_name = ptsname(master);
  struct winsize size = {kRows, kColumns, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);
  int held = keys ? type_ahead(master, slave_name, keys) : -1;
  if (keys && held < 0) {
    close(master);
    return -1;
  }
  *started = now_us();
  *pid = fork();
  if (*pid == 0) {
    setsid();
    int slave = held >= 0 ? held : open(slave_name, O_RDWR);
    if (slave < 0 || (held >= 0 && ioctl(slave, TIOCSCTTY, 0) != 0)) _exit(127);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    execve(argv[0], argv, child_environment);
    _exit(127);
  }
  if (held >= 0) close(held);
  if (*pid < 0) {
    close(master);
    return -1;
  }
  return master;
}

/* One run: the times from fork to the first frame and to the exit, in microseconds.
 * With `kept`, the bytes that are not queries are written there, with `asked` the queries;
 * `keys` wait in the terminal's input if not NULL. */
static int run_once(char** argv, const char* keys, FILE* kept, FILE* asked, double* first_frame,
                    double* exit_time) {
  pid_t pid;
  double started;
  int master = spawn(argv, keys, &pid, &started);
  if (master < 0) return -1;
  struct scanner s = {0};
  s.keep = kept;
  s.asked = asked;
  char buffer[65536];
  *first_frame = -1;
  double first_text = -1;
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break; /* EIO: every slave descriptor is closed */
    double at = now_us() - started;
    int answered_before = s.answered;
    if (scan(&s, master, buffer, (size_t)n) == 0) continue;
    if (first_text < 0) first_text = at;
    if (answered_before > 0 && *first_frame < 0) {
      *first_frame = at;
      if (keys_after_frame) answer(master, keys_after_frame);
    }
  }
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  last_cpu_us = (double)usage.ru_utime.tv_sec * 1e6 + (double)usage.ru_utime.tv_usec +
                (double)usage.ru_stime.tv_sec * 1e6 + (double)usage.ru_stime.tv_usec;
  *exit_time = now_us() - started;
  close(master);
  if (*first_frame < 0) *first_frame = first_text >= 0 ? first_text : *exit_time;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double median(double* values, int count) {
  qsort(values, (size_t)count, sizeof *values, by_value);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: pty_start RUNS WRITE_BYTES PROGRAM [ARGS...]\n");
    return 2;
  }
  static char* environment[] = {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "LANG=C.UTF-8",
                                "HOME=/tmp", NULL};
  child_environment = environment;
  keys_after_frame = getenv("PTY_START_KEYS");
  const char* typeahead = getenv("PTY_START_TYPEAHEAD"); /* or NULL */
  int runs = atoi(argv[1]);
  if (runs < 1) runs = 1;
  char** program = argv + 3;
  char frozen[] = "/tmp/pty_start.XXXXXX";
  char questions[] = "/tmp/pty_start.XXXXXX";
  int fd = mkstemp(frozen);
  if (fd < 0) return 2;
  close(fd);
  fd = mkstemp(questions);
  if (fd < 0) return 2;
  close(fd);
  FILE* kept = fopen(frozen, "wb");
  FILE* asked = fopen(questions, "wb");
  double ignored_first, ignored_exit;
  if (!kept || !asked ||
      run_once(program, typeahead, kept, asked, &ignored_first, &ignored_exit) < 0)
    return 2;
  fclose(kept);
  fclose(asked);
  const char* versus = getenv("PTY_START_VERSUS");
  const char* ask = getenv("PTY_START_ASK");
  char* floor_argv[] = {argv[2], frozen, NULL};
  char* ask_argv[] = {(char*)ask, questions, frozen, NULL};
  char** other_argv = calloc((size_t)argc, sizeof *other_argv); /* PROGRAM's, renamed */
  for (int i = 3; i < argc; ++i) other_argv[i - 3] = argv[i];
  other_argv[0] = (char*)versus;
  char** floor = versus ? other_argv : floor_argv;
  double* first = calloc((size_t)runs, sizeof *first);
  double* exit_times = calloc((size_t)runs, sizeof *exit_times);
  double* floor_first = calloc((size_t)runs, sizeof *floor_first);
  double* floor_exit = calloc((size_t)runs, sizeof *floor_exit);
  double* cpu = calloc((size_t)runs, sizeof *cpu);
  double* floor_cpu = calloc((size_t)runs, sizeof *floor_cpu);
  double* ask_first = calloc((size_t)runs, sizeof *ask_first);
  double* ask_exit = calloc((size_t)runs, sizeof *ask_exit);
  for (int i = 0; i < runs; ++i) {
    run_once(program, typeahead, NULL, NULL, &first[i], &exit_times[i]);
    cpu[i] = last_cpu_us;
    run_once(floor, typeahead, NULL, NULL, &floor_first[i], &floor_exit[i]);
    floor_cpu[i] = last_cpu_us;
    if (ask) run_once(ask_argv, NULL, NULL, NULL, &ask_first[i], &ask_exit[i]);
  }
  unlink(frozen);
  unlink(questions);
  printf("%.1f %.1f %.1f %.1f", median(first, runs), median(exit_times, runs),
         median(floor_first, runs), median(floor_exit, runs));
  if (versus) printf(" %.1f %.1f", median(cpu, runs), median(floor_cpu, runs));
  if (ask) printf(" %.1f %.1f", median(ask_first, runs), median(ask_exit, runs));
  printf("\n");
  return 0;
}
