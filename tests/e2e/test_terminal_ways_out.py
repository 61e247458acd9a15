"""The terminal on every way in and out, on a bare pseudo-terminal: each signal that ends
the program gives the terminal back whole and then ends it by that same signal; a break
while the program starts is a quiet end; signals while a child holds the terminal leave
it to the child; replies a terminal sends are never typed; a terminal that never answers
the cursor query costs one bounded wait (half a second at start, at most the rest of a
second at the end)."""

import fcntl
import os
import re
import signal
import struct
import subprocess
import termios
import time
import unittest

from pty_terminal import CURSOR_AT_LAST_ROW, PtyTerminal, plain_environment
from tmux_harness import bin_path, make_workdir, read_bytes, timeout_scale

ENDING_SIGNALS = [
    signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGPIPE,
    signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO, signal.SIGPWR,
    getattr(signal, "SIGSTKFLT", 16),
]
HEADING_PROMPT = b"Enter Heading Of NewsLetter"
# Every mode the run set, given back (as a terminal that did not answer the mode queries
# has them by default) with the cursor's colour, then the cursor put where the console's
# cursor stands, on a fresh row, and the rows below in the terminal's own colours.
FULL_RESTORE = re.compile(rb"\x1b\[\?1036l\x1b\[\?25;7h\x1b\[r\x1b\[0m\x1b\]112;\x07"
                          rb"\x1b\[\d+(;\d+)?H(\r\n)?\x1b\[J\Z")
CURSOR_SHOWN = b"\x1b[?25h"


def entry_screen(work, answer=CURSOR_AT_LAST_ROW):
    env = plain_environment(GAZETIK_DRIVE_C=work)
    return PtyTerminal([bin_path("gazetik"), "Test Board"], cwd=work, env=env, answer=answer)


def wait_heading_prompt(term):
    term.wait_for(lambda t: HEADING_PROMPT in t.output and t.output.endswith(CURSOR_SHOWN),
                  "the heading prompt with the cursor shown")


class EndingSignalTest(unittest.TestCase):
    def test_each_signal_restores_the_terminal_and_ends_by_that_signal(self):
        work = make_workdir(self)
        for sig in ENDING_SIGNALS:
            with self.subTest(signal=signal.Signals(sig).name), entry_screen(work) as term:
                wait_heading_prompt(term)
                os.kill(term.proc.pid, sig)
                self.assertEqual(term.wait_exit(), -sig)
                self.assertEqual(term.modes(), term.modes_before)
                self.assertRegex(bytes(term.output[-80:]), FULL_RESTORE)
                self.assertFalse(os.path.exists(os.path.join(work, "TOWNCRY.BBS")))


class StartupBreakTest(unittest.TestCase):
    def test_a_break_while_waiting_for_the_cursor_answer_is_a_quiet_end(self):
        work = make_workdir(self)
        with entry_screen(work, answer=None) as term:
            term.wait_for(lambda t: t.query_seen_at is not None, "the cursor query")
            os.kill(term.proc.pid, signal.SIGINT)
            self.assertEqual(term.wait_exit(), 0)
            self.assertEqual(term.modes(), term.modes_before)
            self.assertRegex(bytes(term.output[-80:]), FULL_RESTORE)

    def test_a_break_at_any_moment_of_the_start_leaves_the_terminal_as_found(self):
        # Early enough, the signal comes before the program runs at all: then nothing
        # may have touched the terminal. Afterwards it is a break: a quiet end.
        work = make_workdir(self)
        for delay_ms in (0, 1, 2, 3, 5, 8, 12, 20):
            with self.subTest(delay_ms=delay_ms), entry_screen(work, answer=None) as term:
                time.sleep(delay_ms / 1000)
                os.kill(term.proc.pid, signal.SIGINT)
                status = term.wait_exit()
                self.assertEqual(term.modes(), term.modes_before)
                if status == -signal.SIGINT:
                    self.assertEqual(bytes(term.output), b"")
                else:
                    self.assertEqual(status, 0)
                    self.assertRegex(bytes(term.output[-80:]), FULL_RESTORE)


# Raises SIGINT once, as the program opens /dev/tty: a break at the first moment the
# terminal is touched, without a race.
BREAK_AT_OPEN_SOURCE = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdarg.h>
#include <string.h>
#include <sys/types.h>
static void break_at_terminal(const char* path) {
    static int done;
    if (!done && path && strcmp(path, "/dev/tty") == 0) { done = 1; raise(SIGINT); }
}
#define PASS_ON(name, ...) \
    va_list list; va_start(list, flags); mode_t mode = va_arg(list, int); va_end(list); \
    break_at_terminal(path); \
    int (*next)() = (int (*)())dlsym(RTLD_NEXT, name); return next(__VA_ARGS__, flags, mode)
int open(const char* path, int flags, ...) { PASS_ON("open", path); }
int open64(const char* path, int flags, ...) { PASS_ON("open64", path); }
int openat(int dir, const char* path, int flags, ...) { PASS_ON("openat", dir, path); }
"""


class BreakAtTerminalOpenTest(unittest.TestCase):
    def test_a_break_as_the_terminal_is_opened_is_a_quiet_end(self):
        work = make_workdir(self)
        source = os.path.join(work, "break_at_open.c")
        shim = os.path.join(work, "break_at_open.so")
        with open(source, "w") as f:
            f.write(BREAK_AT_OPEN_SOURCE)
        subprocess.run(["cc", "-shared", "-fPIC", "-o", shim, source, "-ldl"], check=True)
        env = plain_environment(GAZETIK_DRIVE_C=work, LD_PRELOAD=shim,
                                ASAN_OPTIONS="verify_asan_link_order=0")
        with PtyTerminal([bin_path("gazetik"), "Test Board"], cwd=work, env=env) as term:
            self.assertEqual(term.wait_exit(), 0)
            self.assertEqual(term.modes(), term.modes_before)
        self.assertFalse(os.path.exists(os.path.join(work, "TOWNCRY.BBS")))


class TerminalReplyTest(unittest.TestCase):
    """Replies before the cursor's answer and late ones while typing: the heading is
    exactly what was typed."""

    REPLIES = [
        ("OSC to BEL", b"\x1b]11;rgb:0000/0000/0000\x07"),
        ("OSC to ST", b"\x1b]10;rgb:ffff/ffff/ffff\x1b\\"),
        ("DCS to ST", b"\x1bP1$r0m\x1b\\"),
        ("mode report", b"\x1b[?1036;2$y"),
        ("device attributes", b"\x1b[?64;1;2c"),
    ]

    def test_replies_are_never_typed(self):
        work = make_workdir(self)
        bulletin = os.path.join(work, "TOWNCRY.BBS")
        for name, reply in self.REPLIES:
            with self.subTest(reply=name), entry_screen(work, reply + CURSOR_AT_LAST_ROW) as term:
                wait_heading_prompt(term)
                term.send(b"Hel")
                term.wait_for(lambda t: t.output.endswith(b"Hel"), "the echo of Hel")
                term.send(reply)
                term.send(b"lo\r" + b"\r" * 10)
                self.assertEqual(term.wait_exit(), 0)
                heading = read_bytes(bulletin).split(b"\r\n")[6]
                self.assertEqual(heading[4:], b"Hello")
                os.remove(bulletin)


class RawModesTest(unittest.TestCase):
    def test_a_ctrl_c_leaves_the_queues_to_the_program(self):
        # While a prompt waits: keys one at a time, no echo, Ctrl-C a signal, and no flush
        # by the kernel at that signal (keys counted as waiting are still there to read, so
        # no read blocks after a Ctrl-C); the modes found at start come back at the end.
        work = make_workdir(self)
        with entry_screen(work, CURSOR_AT_LAST_ROW) as term:
            wait_heading_prompt(term)
            lflag = term.modes()[3]
            self.assertEqual(lflag & (termios.ICANON | termios.ECHO), 0)
            self.assertEqual(lflag & (termios.ISIG | termios.NOFLSH),
                             termios.ISIG | termios.NOFLSH)
            term.send(b"\x03")
            self.assertEqual(term.wait_exit(), 0)
            self.assertEqual(term.modes(), term.modes_before)


class SignalsWhileAChildHoldsTheTerminalTest(unittest.TestCase):
    """install's interpreter holds the terminal, in the modes found at start: a stop and a
    continue leave it so (no raw mode under the child), and a signal that ends install
    ends it without a byte written over the child's screen."""

    def start_held_install(self):
        from test_installer import World
        world = World()
        self.addCleanup(world.remove)
        env = plain_environment(GZTEST_HOLD="1", **world.env())
        term = PtyTerminal([os.path.join(world.dist, "install")], cwd=world.dist, env=env)
        self.addCleanup(term.close)
        for question, answer in ((b"(Y/N)?", b"Y\r"), (b"Etc..)?", b"C:\r"),
                                 (b"Continue (Y/N)?", b"Y\r")):
            seen = term.output.count(question)
            term.wait_for(lambda t: t.output.count(question) > seen, repr(question), timeout=15)
            term.send(answer)
        term.wait_output(b"test interpreter ran")
        return world, term

    def test_a_stop_and_a_continue_leave_the_childs_modes(self):
        for signals in ([signal.SIGTSTP], [signal.SIGSTOP, signal.SIGCONT]):
            with self.subTest(signals=[signal.Signals(s).name for s in signals]):
                world, term = self.start_held_install()
                mark = len(term.output)
                for sig in signals:
                    os.kill(term.proc.pid, sig)
                    time.sleep(0.2)
                term.pump(0.2)
                self.assertEqual(term.modes(), term.modes_before)
                self.assertNotIn(b"\x1b[", bytes(term.output[mark:]))
                with open(os.path.join(world.out, "go"), "w"):
                    pass
                self.assertEqual(term.wait_exit(), 0)
                self.assertEqual(term.modes(), term.modes_before)

    def test_an_ending_signal_leaves_the_childs_terminal_alone(self):
        world, term = self.start_held_install()
        mark = len(term.output)
        os.kill(term.proc.pid, signal.SIGUSR1)
        self.assertEqual(term.wait_exit(), -signal.SIGUSR1)
        self.assertEqual(term.modes(), term.modes_before)
        self.assertNotIn(b"\x1b[", bytes(term.output[mark:]))
        with open(os.path.join(world.out, "go"), "w"):
            pass


class CursorColourTest(unittest.TestCase):
    """The cursor's colour is asked for with the modes, before the cursor's place, and given
    back at the end exactly as the terminal reported it, however late within the answers'
    limit it came, on a quiet end and an ending signal alike; a terminal that never said
    gets its default back (OSC 112)."""

    COLOUR = b"rgb:1234/5678/9abc"
    ANSWER = b"\x1b]12;" + COLOUR + b"\x1b\\" + CURSOR_AT_LAST_ROW

    def test_the_reported_colour_comes_back_on_every_way_out(self):
        work = make_workdir(self)
        given_back = b"\x1b]12;" + self.COLOUR + b"\x07"
        cases = [
            ("answered", self.ANSWER, given_back),
            # After the grid's place was decided without it, cut inside the colour.
            ("answered late", [(0.6, self.ANSWER[:10]), (0.7, self.ANSWER[10:])], given_back),
            ("never answered", None, b"\x1b]112;\x07"),
        ]
        for name, answer, restore in cases:
            for way in ("Ctrl-C", signal.SIGQUIT):
                with self.subTest(name, way=getattr(way, "name", way)), entry_screen(work, answer) as term:
                    wait_heading_prompt(term)
                    self.assertIn(b"\x1b[?7$p\x1b[?1036$p\x1b]12;?\x07\x1b[6n", term.output)
                    # Every answer in and read.
                    term.wait_for(lambda t: not t.due and waiting_input(t.slave) == 0,
                                  "the answers read")
                    time.sleep(0.05)
                    if way == "Ctrl-C":
                        term.send(b"\x03")
                        self.assertEqual(term.wait_exit(), 0)
                    else:
                        os.kill(term.proc.pid, way)
                        self.assertEqual(term.wait_exit(), -way)
                    self.assertRegex(bytes(term.output[-100:]), rb"\x1b\[r\x1b\[0m" +
                                     re.escape(restore) + rb"\x1b\[\d+(;\d+)?H(\r\n)?\x1b\[J\Z")
                    self.assertEqual(term.modes(), term.modes_before)


def waiting_input(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


class SilentTerminalTest(unittest.TestCase):
    """A terminal that never answers: one wait of about 500 ms, then the screen is drawn
    as for a cursor on the last row (a terminal model that never answers reads it); the
    end waits only for the rest of the answers' one limit."""

    def test_no_answer_costs_one_wait_and_the_screen_is_right(self):
        # Timed from before the start, since the query may be read late under load.
        with PtyTerminal([bin_path("gazetik"), "INFO"], answer=None) as term:
            term.wait_for(lambda t: t.query_seen_at is not None, "the cursor query")
            mark = len(term.output)
            term.wait_for(lambda t: b"ZORBEK" in t.output[mark:], "the first frame")
            waited = time.monotonic() - term.started
            self.assertEqual(term.wait_exit(), 0)
            ended = time.monotonic() - term.started
            self.assertEqual(term.modes(), term.modes_before)
        self.assertGreater(waited, 0.5)
        self.assertLess(waited, 2.0 * timeout_scale())
        # The end waits for the answers only up to their one limit, a second after asking.
        self.assertLess(ended, 1.4 * timeout_scale())
        lines = pyte_screen(bytes(term.output), 80, 25)
        if lines is None:
            self.skipTest("no pyte for /usr/bin/python3 (Debian python3-pyte)")
        self.assertEqual(lines[0].rstrip(), "Software Name: ZORBEK NEWSLETTER GENERATOR")
        self.assertEqual(lines[17].rstrip(), "Try GAZETIK.EXE PEPSI for something interesting :)")
        self.assertEqual([line.strip() for line in lines[18:]], [""] * 7)


PYTE_SCRIPT = """
import sys, pyte
columns, rows = int(sys.argv[1]), int(sys.argv[2])
screen = pyte.Screen(columns, rows)
stream = pyte.ByteStream(screen)
stream.feed(sys.stdin.buffer.read())
sys.stdout.write("\\n".join(screen.display))
"""


def pyte_screen(data, columns, rows):
    """The screen a terminal model that never answers shows after `data`; None without
    pyte (fails under CI, which installs it)."""
    python = "/usr/bin/python3"
    probe = subprocess.run([python, "-c", "import pyte"], capture_output=True) \
        if os.path.exists(python) else None
    if probe is None or probe.returncode != 0:
        if os.environ.get("CI"):
            raise AssertionError("CI must have Debian python3-pyte for /usr/bin/python3")
        return None
    done = subprocess.run([python, "-c", PYTE_SCRIPT, str(columns), str(rows)], input=data,
                          capture_output=True, check=True)
    return done.stdout.decode().split("\n")


if __name__ == "__main__":
    unittest.main()
