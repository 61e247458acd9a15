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

from tmux_harness import HarnessTimeout, timeout_scale

CURSOR_QUERY = b"\x1b[6n"
CURSOR_AT_LAST_ROW = b"\x1b[25;1R"


def plain_environment(**extra):
    env = {"PATH": "/usr/bin:/bin", "TERM": "xterm-256color", "LANG": "C.UTF-8",
           "HOME": os.environ.get("HOME", "/tmp")}
    env.update(extra)
    return env


class PtyTerminal:
    """`answer`: bytes written once when the cursor query first appears; None never answers."""

    def __init__(self, argv, cwd=None, env=None, rows=25, columns=80, answer=CURSOR_AT_LAST_ROW):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.modes_before = termios.tcgetattr(self.slave)
        self.answer = answer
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

    def pump(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return
        self.output += data
        if self.query_seen_at is None and CURSOR_QUERY in self.output:
            self.query_seen_at = time.monotonic()
            if self.answer is not None:
                os.write(self.master, self.answer)
                self.answered_at = self.query_seen_at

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
