"""A real terminal emulator on a private X server (Xvfb), for end-to-end checks on
emulators beside the tmux harness: xterm, rxvt-unicode, st, mlterm, and GNU screen and
tmux inside xterm. The window is 80x25 cells at the top left, without scroll bar, in a
light profile (black text on white), a dark one (white on black) with `profile="dark"`, or
the emulator's own defaults with "native" (rxvt-unicode's and mlterm's are light, st's
dark), and with the cursor in `cursor_colour` where that is given. Its shell script first
asks the terminal for the states of the modes the programs change (DECRQM of 1036 and 7),
runs the command with the cursor on row 1, asks again, writes a prompt "$ " as a shell
would, and holds until the test lets it go, so the screen can be photographed as the
program left it.

    with XtermWindow("gazetik INFO", meta_sends_escape=True) as xterm:
        xterm.wait_finished()
        colours = xterm.cell_colours(xterm.screenshot(), row=1, column=1)

Each window has its own X server, so several can run side by side on threads.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

from tmux_harness import _poll as poll_until
from tmux_harness import q, read_bytes, write_bytes

COLUMNS, ROWS = 80, 25
SCREEN = (800, 600)
# The core font "fixed", 6x13 pixels, in its Unicode encoding; st takes a fontconfig name.
CORE_FONT = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1"
TERMINALS = ("xterm", "urxvt", "st", "screen", "tmux", "mlterm")
# Pixels between the window's edge and the first cell (st's is built in).
BORDER = {"xterm": 0, "urxvt": 0, "st": 2, "screen": 0, "tmux": 0, "mlterm": 0}
EXECUTABLE = {"xterm": "xterm", "urxvt": "urxvt", "st": "st", "screen": "screen",
              "tmux": "tmux", "mlterm": "mlterm"}
# The profiles' text and background colours, as the emulators' options take them.
PROFILE_COLOURS = {"light": ("black", "white"), "dark": ("white", "black")}
# OSC 10 and 11: the default colours, for st, which takes no colour options.
COLOURS_BY_ESCAPES = "printf '\\033]10;%s\\033\\\\\\033]11;%s\\033\\\\'\n"
# mlterm draws with fontconfig's fonts: one monospaced font, without anti-aliasing, so that
# each pixel is a glyph's colour or its background's.
MLTERM_FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
MLTERM_FONTS = "DEFAULT = DejaVu Sans Mono\nISO10646_UCS4_1 = DejaVu Sans Mono\n"
NO_ANTIALIASING = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="font"><edit name="antialias" mode="assign"><bool>false</bool></edit></match>
</fontconfig>
"""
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


def tools_missing(terminal="xterm"):
    tools = ["Xvfb", "xterm", "xwd", CONVERT, "xdotool", EXECUTABLE[terminal]]
    missing = [tool for tool in dict.fromkeys(tools) if shutil.which(tool) is None]
    if terminal == "mlterm" and not os.path.exists(MLTERM_FONT_FILE):
        missing.append(MLTERM_FONT_FILE)
    return missing


def mode_states(answer):
    """{mode: state} from DECRPM answers (ESC [ ? mode ; state $ y)."""
    states = {}
    for part in answer.split(b"\x1b[?")[1:]:
        if b"$y" in part:
            mode, _, state = part.split(b"$y")[0].partition(b";")
            states[int(mode)] = int(state)
    return states


class XtermWindow:
    def __init__(self, command, meta_sends_escape=False, cwd=None, env=None, terminal="xterm",
                 profile="light", cursor_colour=None):
        self.dir = tempfile.mkdtemp(prefix="gzx-")
        self.command = command
        self.meta_sends_escape = meta_sends_escape
        self.cwd = cwd or self.dir
        self.env = env or {}
        self.terminal = terminal
        self.profile = profile
        self.cursor_colour = cursor_colour  # set by OSC 12 before the command, as a user may
        self.server = self.xterm = None
        self.display = None
        self.cell = None  # (width, height) in pixels, from the window's size
        self.last_search = ""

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
        # st takes no colour options: its profile's colours come by escapes.
        by_escapes = self.terminal == "st" and self.profile in PROFILE_COLOURS
        # The script outlives a Ctrl-C meant for the program (a trap, not an ignore, so
        # the program starts with the default action).
        script = ("trap : INT\n"
                  + (COLOURS_BY_ESCAPES % PROFILE_COLOURS[self.profile] if by_escapes else "")
                  + (f"printf '\\033]12;%s\\007' {q(self.cursor_colour)}\n"
                     if self.cursor_colour else "")
                  + f"{q(python)} {q(self.path('query.py'))} {q(self.path('before'))}\n"
                  "printf '\\033[H\\033[2J'\n"
                  f"cd {q(self.cwd)} && {self.command}\n"
                  f"echo $? > {q(self.path('status'))}\n"
                  f"{q(python)} {q(self.path('query.py'))} {q(self.path('after'))}\n"
                  f"printf '$ '; : > {q(self.path('prompted'))}\n"
                  f"while [ ! -e {q(self.path('go'))} ]; do sleep 0.05; done\n")
        write_bytes(self.path("run.sh"), script.encode())
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir,
               "LANG": "C.UTF-8", "DISPLAY": self.display, **self.env}
        command = self.emulator_command(env)
        # With several servers starting at once, an emulator may find its server not yet
        # taking clients ("Can't open display"): it is started again.
        for _ in range(3):
            self.wait_for(self.server_answers, "the X server", timeout=15)
            with open(self.path("emulator.err"), "wb") as errors:
                self.xterm = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                              stderr=errors)
            if self.wait_for(lambda: self.measure_cells() or self.xterm.poll() is not None,
                             "the terminal's window", timeout=15) and self.cell:
                return
        raise RuntimeError(f"{self.terminal} did not start: {self.describe()}")

    def server_answers(self):
        return subprocess.run(["xdotool", "getdisplaygeometry"], env=self._x_env(),
                              capture_output=True).returncode == 0

    def emulator_command(self, env):
        run = ["sh", self.path("run.sh")]
        text, background = PROFILE_COLOURS.get(self.profile, (None, None))
        colours = ["-bg", background, "-fg", text] if text else []
        geometry = f"{COLUMNS}x{ROWS}+0+0"
        if self.terminal == "urxvt":
            return ["urxvt", "-geometry", geometry, "-fn", CORE_FONT, "-b", "0", "-w", "0",
                    "+sb", *colours, "-e", *run]
        if self.terminal == "st":
            return ["st", "-g", geometry, "-f", "Fixed:pixelsize=13", "-e", *run]
        if self.terminal == "mlterm":
            # Its settings are read from the home folder, which is the test's own.
            os.makedirs(self.path(".mlterm"))
            write_bytes(self.path(".mlterm/aafont"), MLTERM_FONTS.encode())
            os.makedirs(self.path(".config/fontconfig"))
            write_bytes(self.path(".config/fontconfig/fonts.conf"), NO_ANTIALIASING.encode())
            return ["mlterm", "-g", geometry, "-w", "13", "--border=0", "--sb=false",
                    "--restart=false", "--logmsg=false", *colours, "-e", *run]
        if self.terminal == "screen":
            # GNU screen in the xterm, quiet, with its own socket folder; TERM=screen inside.
            screens = self.path("screens")
            os.mkdir(screens, 0o700)
            env["SCREENDIR"] = screens
            write_bytes(self.path("screenrc"), b"startup_message off\n")
            run = ["screen", "-q", "-c", self.path("screenrc"), *run]
        if self.terminal == "tmux":
            # tmux in the xterm, on its own server, without a status line (the pane is the
            # window's 25 rows); it hands the cursor's colour on to the xterm.
            write_bytes(self.path("tmux.conf"), b"set -g status off\n")
            run = ["tmux", "-S", self.path("tmux.sock"), "-f", self.path("tmux.conf"),
                   "new-session", " ".join(q(word) for word in run)]
        meta = "true" if self.meta_sends_escape else "false"
        return ["xterm", "-geometry", geometry, "-fn", "fixed", "-b", "0", "-bw", "0", "+sb",
                *colours, "-xrm", f"XTerm*metaSendsEscape: {meta}", "-e", *run]

    def measure_cells(self):
        """The size of a cell, from the size of the terminal's window once it is shown."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--maxdepth", "1",
                                "--name", "", "getwindowgeometry", "%@"], env=self._x_env(),
                               capture_output=True, text=True)
        self.last_search = found.stdout + found.stderr
        found = found.stdout
        border = BORDER[self.terminal]
        for size in re.findall(r"Geometry: (\d+)x(\d+)", found):
            width, height = int(size[0]) - 2 * border, int(size[1]) - 2 * border
            if (width, height) != SCREEN and width % COLUMNS == 0 and height % ROWS == 0:
                self.cell = (width // COLUMNS, height // ROWS)
                return True
        return False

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
                          lambda: f"{self.terminal}: timed out waiting for {what}\n{self.describe()}")

    def describe(self):
        """The colours of each row, for a failure's message."""
        if self.cell is None:
            state = "running" if self.xterm and self.xterm.poll() is None else "gone"
            errors = read_bytes(self.path("emulator.err"))[-300:]
            return (f"(no window yet; the emulator is {state}; found: {self.last_search!r}; "
                    f"it said {errors!r})")
        try:
            pixels = self.screenshot()
        except (OSError, subprocess.CalledProcessError) as error:
            return f"(no screenshot: {error})"
        lines = []
        for row in range(1, ROWS + 1):
            backgrounds = [pixels.background(row, column) for column in range(1, COLUMNS + 1)]
            runs, start = [], 1
            for column in range(2, COLUMNS + 2):
                if column > COLUMNS or backgrounds[column - 1] != backgrounds[start - 1]:
                    runs.append(f"{start}-{column - 1} {backgrounds[start - 1]}")
                    start = column
            lines.append(f"row {row} backgrounds: {', '.join(runs)}")
        return "\n".join(lines)

    def wait_finished(self):
        """The command has ended and the modes have been asked for again."""
        self.wait_for(lambda: os.path.exists(self.path("after")), "the command to end")
        return int(read_bytes(self.path("status")).strip())

    def wait_prompt(self):
        """The shell's prompt "$ " is written after the command's end and shown: two
        screenshots in a row agree. Gives the last."""
        self.wait_for(lambda: os.path.exists(self.path("prompted")), "the shell's prompt")
        shots = [self.screenshot()]

        def settled():
            shots.append(self.screenshot())
            return shots[-1].pixels == shots[-2].pixels
        self.wait_for(settled, "the screen to settle", timeout=5)
        return shots[-1]

    def modes(self, which):
        """'before' or 'after': {1036: state, 7: state}."""
        self.wait_for(lambda: os.path.exists(self.path(which)), f"the modes {which}")
        return mode_states(read_bytes(self.path(which)))

    def focus(self):
        """The keyboard's focus on the window, which draws its cursor filled: the pointer
        over it is enough for most, mlterm takes it only when given."""
        subprocess.run(["xdotool", "mousemove", "100", "100"], env=self._x_env(), check=True)
        subprocess.run(["xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", "",
                        "windowfocus"], env=self._x_env(), check=True)

    def type(self, text):
        self.focus()
        subprocess.run(["xdotool", "type", "--delay", "20", text], env=self._x_env(), check=True)

    def key(self, name):
        subprocess.run(["xdotool", "key", name], env=self._x_env(), check=True)

    def _x_env(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display}

    def screenshot(self):
        """The cells' pixels as rows of (r, g, b), from the first cell's top left corner."""
        shot = subprocess.run(["xwd", "-root", "-silent", "-display", self.display],
                              capture_output=True, check=True).stdout
        border = BORDER[self.terminal]
        width, height = COLUMNS * self.cell[0], ROWS * self.cell[1]
        rgb = subprocess.run([CONVERT, "xwd:-", "-crop", f"{width}x{height}+{border}+{border}",
                              "-depth", "8", "rgb:-"], input=shot, capture_output=True,
                             check=True).stdout
        pixels = [[tuple(rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
                  for y in range(len(rgb) // (3 * width))]
        return Screenshot(pixels, self.cell)

    def cell_colours(self, pixels, row, column):
        """The set of colours of one cell (1-based) in a screenshot."""
        return pixels.colours(row, column)


class Screenshot:
    """The pixels of the 80x25 cells."""

    def __init__(self, pixels, cell):
        self.pixels = pixels
        self.width, self.height = cell

    def __getitem__(self, y):
        return self.pixels[y]

    def __len__(self):
        return len(self.pixels)

    def cell_pixels(self, row, column):
        top, left = (row - 1) * self.height, (column - 1) * self.width
        return [self.pixels[y][x] for y in range(top, top + self.height)
                for x in range(left, left + self.width)]

    def colours(self, row, column):
        return set(self.cell_pixels(row, column))

    def background(self, row, column):
        """The colour most of the cell shows: its background, glyph or not."""
        pixels = self.cell_pixels(row, column)
        return max(set(pixels), key=pixels.count)
