"""A real xterm on a private X server (Xvfb), for end-to-end checks on an emulator other
than tmux. The window is 80x25 cells of the core font "fixed" (6x13 pixels) at the top
left, no border, a light theme (black on white). Its shell script first asks the
terminal for the states of the modes the programs change (DECRQM of 1036 and 7), runs
the command with the cursor on row 1, asks again, and holds until the test lets it go,
so the screen can be photographed as the program left it.

    with XtermWindow("gazetik INFO", meta_sends_escape=True) as xterm:
        xterm.wait_finished()
        colours = xterm.cell_colours(row=1, column=1)
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

from tmux_harness import _poll as poll_until
from tmux_harness import q, read_bytes, write_bytes

CELL_WIDTH, CELL_HEIGHT = 6, 13
COLUMNS, ROWS = 80, 25
SCREEN = (800, 600)
# ImageMagick's own, where a wrapper may stand earlier on the PATH.
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"

# Asks for modes 1036 and 7 with the cursor query last, in raw mode, and writes the
# answer to the file named by its argument.
MODE_QUERY = r"""
import os, select, sys, termios, time, tty
fd = os.open("/dev/tty", os.O_RDWR)
saved = termios.tcgetattr(fd)
tty.setraw(fd)
os.write(fd, b"\x1b[?1036$p\x1b[?7$p\x1b[6n")
answer, end = b"", time.monotonic() + 5
while not answer.endswith(b"R") and time.monotonic() < end:
    if select.select([fd], [], [], 0.1)[0]:
        answer += os.read(fd, 256)
termios.tcsetattr(fd, termios.TCSANOW, saved)
open(sys.argv[1], "wb").write(answer)
"""


def tools_missing():
    return [tool for tool in ("Xvfb", "xterm", "xwd", CONVERT, "xdotool")
            if shutil.which(tool) is None]


def mode_states(answer):
    """{mode: state} from DECRPM answers (ESC [ ? mode ; state $ y)."""
    states = {}
    for part in answer.split(b"\x1b[?")[1:]:
        if b"$y" in part:
            mode, _, state = part.split(b"$y")[0].partition(b";")
            states[int(mode)] = int(state)
    return states


class XtermWindow:
    def __init__(self, command, meta_sends_escape=False, cwd=None, env=None):
        self.dir = tempfile.mkdtemp(prefix="gzx-")
        self.command = command
        self.meta_sends_escape = meta_sends_escape
        self.cwd = cwd or self.dir
        self.env = env or {}
        self.server = self.xterm = None
        self.display = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def path(self, name):
        return os.path.join(self.dir, name)

    def start(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-br"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.display = ":" + numbers.readline().strip()
        write_bytes(self.path("query.py"), MODE_QUERY.encode())
        python = sys.executable
        # The script outlives a Ctrl-C meant for the program (a trap, not an ignore, so
        # the program starts with the default action).
        script = ("trap : INT\n"
                  f"{q(python)} {q(self.path('query.py'))} {q(self.path('before'))}\n"
                  "printf '\\033[H\\033[2J'\n"
                  f"cd {q(self.cwd)} && {self.command}\n"
                  f"echo $? > {q(self.path('status'))}\n"
                  f"{q(python)} {q(self.path('query.py'))} {q(self.path('after'))}\n"
                  f"while [ ! -e {q(self.path('go'))} ]; do sleep 0.05; done\n")
        write_bytes(self.path("run.sh"), script.encode())
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir,
               "LANG": "C.UTF-8", "DISPLAY": self.display, **self.env}
        meta = "true" if self.meta_sends_escape else "false"
        self.xterm = subprocess.Popen(
            ["xterm", "-geometry", f"{COLUMNS}x{ROWS}+0+0", "-fn", "fixed", "-b", "0",
             "-bw", "0", "+sb", "-bg", "white", "-fg", "black", "-xrm",
             f"XTerm*metaSendsEscape: {meta}", "-e", "sh", self.path("run.sh")],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        if self.xterm and self.xterm.poll() is None:
            write_bytes(self.path("go"), b"")
            try:
                self.xterm.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.xterm.kill()
                self.xterm.wait()
        if self.server and self.server.poll() is None:
            self.server.send_signal(signal.SIGTERM)
            self.server.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def wait_for(self, condition, what, timeout=30):
        return poll_until(condition, timeout,
                          lambda: f"xterm: timed out waiting for {what}\n{self.describe()}")

    def describe(self):
        """The colours of each row, for a failure's message."""
        try:
            pixels = self.screenshot()
        except (OSError, subprocess.CalledProcessError) as error:
            return f"(no screenshot: {error})"
        lines = []
        for row in range(1, ROWS + 1):
            colours = set()
            for column in range(1, COLUMNS + 1):
                colours |= self.cell_colours(pixels, row, column)
            lines.append(f"row {row}: {sorted(colours)}")
        return "\n".join(lines)

    def wait_finished(self):
        """The command has ended and the modes have been asked for again."""
        self.wait_for(lambda: os.path.exists(self.path("after")), "the command to end")
        return int(read_bytes(self.path("status")).strip())

    def modes(self, which):
        """'before' or 'after': {1036: state, 7: state}."""
        self.wait_for(lambda: os.path.exists(self.path(which)), f"the modes {which}")
        return mode_states(read_bytes(self.path(which)))

    def type(self, text):
        subprocess.run(["xdotool", "mousemove", "100", "100"], env=self._x_env(), check=True)
        subprocess.run(["xdotool", "type", "--delay", "20", text], env=self._x_env(), check=True)

    def key(self, name):
        subprocess.run(["xdotool", "key", name], env=self._x_env(), check=True)

    def _x_env(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display}

    def screenshot(self):
        """The window's pixels as rows of (r, g, b)."""
        shot = subprocess.run(["xwd", "-root", "-silent", "-display", self.display],
                              capture_output=True, check=True).stdout
        width, height = COLUMNS * CELL_WIDTH, ROWS * CELL_HEIGHT
        rgb = subprocess.run([CONVERT, "xwd:-", "-crop", f"{width}x{height}+0+0", "-depth", "8",
                              "rgb:-"], input=shot, capture_output=True, check=True).stdout
        return [[tuple(rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
                for y in range(len(rgb) // (3 * width))]

    @staticmethod
    def cell_colours(pixels, row, column):
        """The set of colours of one cell (1-based) in a screenshot."""
        top, left = (row - 1) * CELL_HEIGHT, (column - 1) * CELL_WIDTH
        return {pixels[y][x] for y in range(top, top + CELL_HEIGHT)
                for x in range(left, left + CELL_WIDTH)}
