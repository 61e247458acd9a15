"""A program on a bare pseudo-terminal: no emulator in between, so the test decides how
the terminal answers (the cursor query answered with any bytes, or never), reads every
byte the program writes, and reads the terminal's modes from the slave side at any time
(what ``stty -g`` would print), even after the program has gone."""

import fcntl
import os
import select
import struct
import subprocess
import termios
import time
import tty

from tmux_harness import HarnessTimeout, timeout_scale

CURSOR_QUERY = b"\x1b[6n"
CURSOR_AT_LAST_ROW = b"\x1b[25;1R"


def plain_environment(**extra):
    env = {"PATH": "/usr/bin:/bin", "TERM": "xterm-256color", "LANG": "C.UTF-8",
           "HOME": os.environ.get("HOME", "/tmp")}
    env.update(extra)
    return env


class PtyTerminal:
    """`answer`: bytes written once when the cursor query first appears; None never answers.
    An answer may also come in parts, a list of (seconds after the query, bytes), and
    `later_answers` answer the second cursor query and those after it in the same way."""

    def __init__(self, argv, cwd=None, env=None, rows=25, columns=80, answer=CURSOR_AT_LAST_ROW,
                 later_answers=()):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.modes_before = termios.tcgetattr(self.slave)
        self.answers = [answer, *later_answers]
        self.queries_seen = 0
        self.due = []  # (when, bytes) of answers still to write
        self.answered_at = None
        self.query_seen_at = None
        self.output = bytearray()
        self.started = time.monotonic()
        self.proc = subprocess.Popen(
            argv, cwd=cwd, env=env or plain_environment(), stdin=self.slave, stdout=self.slave,
            stderr=self.slave, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def modes(self):
        return termios.tcgetattr(self.slave)

    def _write_due(self):
        now = time.monotonic()
        while self.due and self.due[0][0] <= now:
            os.write(self.master, self.due.pop(0)[1])
            if self.answered_at is None:
                self.answered_at = now

    def _answer_queries(self):
        while self.queries_seen < self.output.count(CURSOR_QUERY):
            now = time.monotonic()
            if self.queries_seen == 0:
                self.query_seen_at = now
            answer = self.answers[self.queries_seen] if self.queries_seen < len(
                self.answers) else None
            if isinstance(answer, (bytes, bytearray)):
                answer = [(0, answer)]
            self.due = sorted(self.due + [(now + delay, part) for delay, part in answer or []])
            self.queries_seen += 1
        self._write_due()

    def pump(self, timeout):
        self._write_due()
        if self.due:
            timeout = max(0, min(timeout, self.due[0][0] - time.monotonic()))
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            self._write_due()
            return
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return
        self.output += data
        self._answer_queries()

    def deliver_rest(self):
        """Writes the answers still due, at their times, whether or not the program runs."""
        while self.due:
            time.sleep(max(0, self.due[0][0] - time.monotonic()))
            self._write_due()

    def unread_input(self):
        """What the program left in the terminal for whoever reads next (the shell)."""
        mode = termios.tcgetattr(self.slave)
        tty.setraw(self.slave, termios.TCSANOW)
        os.set_blocking(self.slave, False)
        try:
            return os.read(self.slave, 65536)
        except BlockingIOError:
            return b""
        finally:
            os.set_blocking(self.slave, True)
            termios.tcsetattr(self.slave, termios.TCSANOW, mode)

    def wait_for(self, condition, what, timeout=10):
        deadline = time.monotonic() + timeout * timeout_scale()
        while not condition(self):
            if time.monotonic() > deadline:
                raise HarnessTimeout(f"timed out waiting for {what}; output so far: "
                                     f"{bytes(self.output[-400:])!r}")
            self.pump(0.02)

    def wait_output(self, data, timeout=10):
        self.wait_for(lambda t: data in t.output, repr(data), timeout)

    def send(self, data):
        os.write(self.master, data)

    def wait_exit(self, timeout=10):
        """The return code (negative: the signal that ended it), reading output meanwhile."""
        self.wait_for(lambda t: t.proc.poll() is not None, "the program to end", timeout)
        while select.select([self.master], [], [], 0)[0]:
            before = len(self.output)
            self.pump(0)
            if len(self.output) == before:
                break
        return self.proc.returncode
