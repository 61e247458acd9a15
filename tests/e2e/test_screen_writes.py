"""When what the programs draw reaches the terminal: a screen that many operations draw in
a row goes out in one write, and whatever is drawn goes out before the program waits (a
delay, the bell), on a bare pseudo-terminal that answers as a terminal would."""

import os
import re
import shutil
import unittest

from pty_terminal import PtyTerminal, plain_environment
from tmux_harness import bin_path, make_workdir

STRACE = shutil.which("strace")
# LeakSanitizer cannot work under ptrace: a sanitizer build's traced run leaves it out.
TRACED = {"ASAN_OPTIONS": "detect_leaks=0"}


def terminal_writes(trace_path):
    """The bytes of each write(2) to the terminal in an strace log, as strace printed them
    (a sanitizer build writes elsewhere too)."""
    with open(trace_path, errors="replace") as trace:
        calls = trace.read()
    tty = re.search(r'openat\(AT_FDCWD, "/dev/tty", .*\) = (\d+)', calls).group(1)
    return re.findall(r'write\(' + tty + r', "(.*)", \d+\) = \d+', calls)


class ScreenWritesTest(unittest.TestCase):
    @unittest.skipUnless(STRACE, "strace is not installed")
    def test_a_screen_drawn_line_by_line_goes_out_in_one_write(self):
        # The information screen is 18 lines, each its own console operation.
        trace = os.path.join(make_workdir(self), "trace")
        argv = [STRACE, "-qq", "-e", "trace=openat,write", "-s", "65536", "-o", trace,
                bin_path("gazetik"), "INFO"]
        with PtyTerminal(argv, env=plain_environment(**TRACED)) as run:
            self.assertEqual(run.wait_exit(), 0)
        writes = terminal_writes(trace)
        holding = [w for w in writes if "Software Name" in w or "PEPSI for something" in w]
        self.assertEqual(len(holding), 1, writes)
        self.assertIn("Software Name", holding[0])
        self.assertIn("Try GAZETIK.EXE PEPSI for something interesting :)", holding[0])
        # The way out (modes given back, the cursor parked, the rows below erased) goes
        # with the last frame: after the start-up queries, one write in all.
        self.assertEqual(len(writes), 2, writes)
        self.assertTrue(holding[0].endswith("\\33[J"), holding[0][-40:])

    def test_what_is_drawn_shows_before_the_program_sleeps(self):
        # install lists the files and then sleeps five seconds before its first question:
        # the list is on the terminal during the sleep, not with the question after it.
        work = make_workdir(self)
        for name in ("install", "gazetik", "gzcommand"):
            shutil.copy(bin_path(name), work)
        with PtyTerminal([os.path.join(work, "install")], cwd=work) as run:
            run.wait_output(b"If you don't please abort this install!")
            self.assertNotIn(b"Do You Have All Them There Files", run.output)
            run.wait_output(b"Do You Have All Them There Files", timeout=20)


if __name__ == "__main__":
    unittest.main()
