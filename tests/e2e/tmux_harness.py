"""Drive real programs in a real tmux terminal and read the screen back as cells.

Every TmuxPane runs its own tmux server (socket in a private temporary directory,
``-f /dev/null``), so a user's tmux and its configuration are never touched. The
pane's programs get an exact environment (``env -i``): PATH, LANG=C.UTF-8, TERM, and
HOME pointing at an empty private directory unless the test gives one, so a program
that falls back on the home directory can never write into the real one.

Rows and columns are 1-based everywhere, row 1 at the top, as the screen rules count.
They are the terminal's rows: where a program's 25-row grid lies depends on where the
cursor stood when it started (``clear`` first puts it on row 1).

A typical test:

    class EntryScreenTest(PaneTestCase):
        def test_banner(self):
            work = make_workdir(self)
            pane = self.open_pane(env={"GAZETIK_DRIVE_C": work}, cwd=work)
            pending = pane.type_command(f"clear; {bin_path('gazetik')}")
            screen = pane.wait_for_text("some banner text")
            assert_row(screen, 1, "some banner text", fg=15, bg=0, rest=None)
            pane.send_key("C-c")
            self.assertEqual(pane.wait_command(pending).status, 0)

Starting a pane
---------------
    with TmuxPane(width=80, height=25, env={...}, cwd=dir) as pane:   # bash at '$ '
    with TmuxPane(command=[path, arg], width=60) as pane:             # no shell

  width, height  pane size (the window size is manual: it never follows a client)
  command        argv run directly instead of the shell; the pane stays after it ends
                 (remain-on-exit, with tmux's "Pane is dead" line switched off)
  env            extra variables; a value of None removes a variable
  cwd            working directory (default: the private HOME)
  term           TERM inside the pane and tmux's default-terminal (default
                 xterm-256color: present on every system, and what a user's terminal
                 most often says); None leaves TERM unset
  viewer         also attach a real tmux client, running inside a second private tmux
                 server, so capture(rendered=True) shows what a user would see
                 (see "Erased cells" below)
  timeout        default for every wait, in seconds (5). GAZETIK_E2E_TIMEOUT_SCALE
                 multiplies all waits (slow sanitizer builds).

The shell is ``bash --norc --noprofile`` with PS1='$ ', no history file and a private
inputrc (no bell, no bracketed paste). A PROMPT_COMMAND records, at every prompt, the
last exit status and ``stty -g`` of the terminal into a private file: nothing extra
appears on the screen.

Keys
----
  send_keys(text)    literal text, sent as hex bytes (send-keys -H), so ';', '-x' and
                     UTF-8 arrive exactly as given
  send_key(*names)   tmux key names: Enter, Escape, C-c, C-z, BSpace, Left, Home, F1, M-a
  send_bytes(data)   raw bytes, any value 0-255, exactly as given

Shell commands
--------------
  run(cmdline, timeout=None, unmasked=False) -> CommandResult(status, stty_before,
      stty_after): types the line, presses Enter and waits for the next prompt.
  type_command(cmdline, unmasked=False, typeahead=b"") -> PendingCommand;
      wait_command(pending) -> CommandResult: the same in two steps, for talking to the
      program in between. typeahead goes in the same write as the line's Enter: keys
      that wait in the terminal before the program has started. They arrive while
      readline has echo off, and bash reads its line a byte at a time, so they are
      neither echoed nor eaten. (Keys sent later, between bash's return to cooked mode
      and the program's raw mode, are echoed by the line discipline and cooked: CR
      becomes LF.)
  Bash puts the terminal modes back itself after a job that died from a signal, which
  would hide a program that crashed without restoring them. unmasked=True runs the
  line from a small script under sh (Ctrl-C still reaches the program; the script only
  traps it) and takes stty_after inside that script, before bash can repair anything.
  wait_prompt()                 waits until readline is reading again

Direct commands
---------------
  wait_exit(timeout=None) -> ExitInfo(status, signal)   status None when signalled.
  tmux shuts the pane's terminal when the command ends, so stty and the cursor flag of a
  dead pane mean nothing: check end states in shell mode.

Screen
------
  capture(rendered=None) -> Screen      rendered: None = viewer when there is one
  wait_for(predicate, timeout=None, what=..., rendered=None) -> Screen
  wait_for_text(text, row=None, timeout=None, rendered=None) -> Screen
  wait_stable(quiet=0.3, timeout=None) -> Screen   the screen stopped changing
  terminal_state() -> dict: cursor_row, cursor_col, cursor_visible, wrap,
      scroll_top, scroll_bottom, alternate, insert, origin, keypad, width, height

  Screen: width, height, cursor_row, cursor_col, cursor_visible, rows (lists of Cell);
    row_text(r, start=1, end=None) (end inclusive), cell(r, c), text(), lines(),
    find(text) -> (r, c) or None,
    contains(text), runs(r) -> [Run], rows_with_colours() -> [(r, [Run])], render()
  Cell: char, fg, bg, bold, dim, italic, underline, blink, reverse, written
    fg/bg: PC colour 0-15, None for the terminal's default colour, or a string such
    as 'c256:123' or 'rgb:102030' for colours outside the PC's sixteen. 30-37/40-47
    go through the inverse of PC->ANSI (0,4,2,6,1,5,3,7), 90-97/100-107 give 8-15,
    38;5;n and 48;5;n with n < 16 likewise, and 38;2 / 48;2 exact VGA palette values
    give their PC number. written is False where the capture had no cell at all.
  assert_row(screen, row, text, fg=ANY, bg=ANY, col=1, blink=ANY, bold=ANY, rest=' ',
             ink_only=False)
    the span at col holds text in one uniform colour; every other cell of the row is
    `rest` (a blank), or unchecked with rest=None; ink_only=True checks fg on glyphs
    only (a blank's foreground is never seen, and tmux keeps none for a cell that was
    erased and then left alone because it already looked right), and bg not on a
    blank that the capture does not report (see "Erased cells")
  assert_spans(screen, row, [(col, text, fg, bg), ...], rest=' ', ink_only=False)
  render_screen(screen) -> str   text with row numbers and the colour runs

Erased cells: tmux 3.3a's capture-pane only reports cells that were written. A cell
that was only erased (ED, EL, or blanked by scrolling) shows as a blank in default
colours, whatever background the erase used. With viewer=True a real tmux client
draws the pane into a terminal that lacks "bce", so it must paint erased cells with
coloured spaces, and capture(rendered=True) shows their background.

Processes, terminal and signals
-------------------------------
  pane_pid, pane_tty
  foreground_pid()          leader of the terminal's foreground process group
  wait_process(name) -> pid a descendant of the pane whose name or argv[0] is name
  send_signal(sig, pid=None) default: the foreground process group
  stty() -> str             ``stty -g`` read from outside, at any moment
  tty_flags() -> set        the words of ``stty -a``, e.g. '-icanon', 'echo'
  wait_for_tty(*words)      until stty -a shows them all: send keys only once a program
                            has switched its modes, or the terminal echoes and cooks them
  bell_count()              bells tmux saw (alert-bell hook; a burst in one read is one)
  bel_bytes()               BEL bytes written to the pane, outside OSC/DCS strings
  bell_flag()               tmux's #{window_bell_flag}; sticky once set; without a
                            viewer only, as tmux sets no flag for a watched window
  wait_for_bells(n)
  raw_output() -> bytes     everything written to the pane (pipe-pane: the program's
                            bytes, the shell's echo and prompts), raw_mark() /
                            raw_since(mark) for what one step cost, raw_settled(mark)
                            the same once the output has stopped coming
  hangup()                  kills the tmux server: the pane's terminal goes away
  kill_pane()
  close()                   kills both servers and every process left behind

Helpers
-------
  make_workdir(testcase=None) -> path   removed at cleanup when a test case is given
  read_bytes(path), write_bytes(path, data), snapshot(dir) -> {relpath: (mode, bytes)}
  bin_path(name)            the program in $GAZETIK_BIN_DIR
  wait_gone(pid, timeout)   the process ended (a zombie counts as ended)
  PaneTestCase.open_pane(**kw)   a TmuxPane closed at the test's cleanup

Quirks of tmux 3.3a worth knowing
---------------------------------
  - capture-pane -e emits SGR only where attributes change, and the state runs on
    from one line to the next; it resets with "0;1" forms and 39/49.
  - Synchronized updates (DEC mode 2026) are ignored: cells show at once.
  - Autowrap off (?7l) is honoured (#{wrap_flag}); ?1036h is accepted silently.
  - A trailing ';' in a send-keys argument is taken as a command separator; hence hex.
  - remain-on-exit normally scrolls the pane and writes "Pane is dead"; the empty
    remain-on-exit-format used here keeps the dead pane's screen as the program left it.
  - With a client attached (viewer) the window's bell flag is never set for the current
    window, and the client does not pass the bell on; the alert-bell hook and the BEL
    byte count work either way.
  - A command that ends at once can stay an unreaped zombie: its SIGCHLD can arrive
    while libutempter's own handler is installed in the server. wait_exit() sends the
    server another SIGCHLD when the pane is dead but has no status after 0.2 s.
  - Setting window-size before the first session exists, in one command list, crashes
    the 3.3a server ("server exited unexpectedly"): it is set after new-session here.
"""

import os
import re
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unicodedata
import unittest
from dataclasses import dataclass, field

DEFAULT_TIMEOUT = 5.0
ANY = object()

# PC colour number -> ANSI colour number, and back.
PC_TO_ANSI = (0, 4, 2, 6, 1, 5, 3, 7)
ANSI_TO_PC = tuple(PC_TO_ANSI.index(a) for a in range(8))
VGA_PALETTE = (
    "000000", "0000AA", "00AA00", "00AAAA", "AA0000", "AA00AA", "AA5500", "AAAAAA",
    "555555", "5555FF", "55FF55", "55FFFF", "FF5555", "FF55FF", "FFFF55", "FFFFFF",
)
_VGA_INDEX = {int(h, 16): i for i, h in enumerate(VGA_PALETTE)}


def timeout_scale():
    try:
        return max(float(os.environ.get("GAZETIK_E2E_TIMEOUT_SCALE", "1")), 0.1)
    except ValueError:
        return 1.0


class HarnessTimeout(AssertionError):
    """A wait ran out; the message shows the screen as it was."""


# ---------------------------------------------------------------------------
# Cells and screens


@dataclass
class Cell:
    char: str = " "
    fg: object = None
    bg: object = None
    bold: bool = False
    dim: bool = False
    italic: bool = False
    underline: bool = False
    blink: bool = False
    reverse: bool = False
    written: bool = True


@dataclass
class Run:
    """Neighbouring cells of one row with the same colours and flags."""

    col: int
    text: str
    fg: object
    bg: object
    blink: bool
    bold: bool

    def __str__(self):
        flags = ("+blink" if self.blink else "") + ("+bold" if self.bold else "")
        end = self.col + len(self.text) - 1
        colours = f"fg={_colour_name(self.fg)} bg={_colour_name(self.bg)}"
        return f"{self.col}-{end} {self.text!r} {colours}{flags}"


def _colour_name(colour):
    return "-" if colour is None else str(colour)


@dataclass
class Screen:
    width: int
    height: int
    rows: list
    cursor_row: int = 1
    cursor_col: int = 1
    cursor_visible: bool = True
    source: str = "cells"

    def cell(self, row, col):
        return self.rows[row - 1][col - 1]

    def row_text(self, row, start=1, end=None):
        cells = self.rows[row - 1][start - 1 : end]
        return "".join(c.char for c in cells)

    def lines(self):
        return [self.row_text(r) for r in range(1, self.height + 1)]

    def text(self):
        return "\n".join(line.rstrip() for line in self.lines())

    def find(self, text):
        for r in range(1, self.height + 1):
            cells = self.rows[r - 1]
            line = self.row_text(r)
            at = line.find(text)
            if at >= 0:
                return r, _column_of_char(cells, at)
        return None

    def contains(self, text):
        return self.find(text) is not None

    def runs(self, row):
        runs = []
        for col, c in enumerate(self.rows[row - 1], start=1):
            key = (c.fg, c.bg, c.blink, c.bold)
            if runs and (runs[-1].fg, runs[-1].bg, runs[-1].blink, runs[-1].bold) == key:
                runs[-1].text += c.char
            else:
                runs.append(Run(col, c.char, *key))
        return runs

    def rows_with_colours(self):
        """Rows that hold anything but default colours, with their runs."""
        out = []
        for r in range(1, self.height + 1):
            runs = self.runs(r)
            if any(x.fg is not None or x.bg is not None or x.blink or x.bold for x in runs):
                out.append((r, runs))
        return out

    def render(self):
        return render_screen(self)


def _column_of_char(cells, index):
    """Column of the index-th character of row_text (wide glyphs leave '' cells)."""
    seen = 0
    for col, c in enumerate(cells, start=1):
        if c.char == "":
            continue
        if seen == index:
            return col
        seen += len(c.char)
    return len(cells) + 1


def render_screen(screen):
    """The screen as text with row numbers, the cursor and the colour runs."""
    width = screen.width
    lines = [f"--- screen {width}x{screen.height} ({screen.source}) ---"]
    lines.append("    +" + "-" * width + "+")
    for r in range(1, screen.height + 1):
        mark = ">" if r == screen.cursor_row else " "
        lines.append(f"{r:3}{mark}|{screen.row_text(r).ljust(width)}|")
    lines.append("    +" + "-" * width + "+")
    shown = "visible" if screen.cursor_visible else "hidden"
    lines.append(f"cursor: row {screen.cursor_row}, column {screen.cursor_col} ({shown})")
    coloured = screen.rows_with_colours()
    if coloured:
        lines.append("colours (fg/bg as PC numbers, - default):")
        for r, runs in coloured:
            lines.append(f"  row {r}: " + " | ".join(str(x) for x in runs))
    return "\n".join(lines)


# ---------------------------------------------------------------------------
# capture-pane -e parsing

_TOKEN = re.compile(
    r"\x1b\[([0-9;:?<=>]*)([ -/]*[@-~])"  # CSI
    r"|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)"  # OSC
    r"|\x1bP[^\x1b]*\x1b\\"  # DCS
    r"|\x1b."  # other escapes
    r"|(.)",
    re.S,
)


class _Pen:
    """The attribute state that capture-pane's SGR sequences carry from cell to cell."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = self.bg = None
        self.bold = self.dim = self.italic = self.underline = False
        self.blink = self.reverse = False

    def cell(self, char):
        return Cell(char, self.fg, self.bg, self.bold, self.dim, self.italic,
                    self.underline, self.blink, self.reverse)

    def apply(self, params):
        codes = [p for p in params.split(";")] if params else ["0"]
        i = 0
        while i < len(codes):
            parts = codes[i].split(":")
            code = int(parts[0]) if parts[0].isdigit() else 0
            if code in (38, 48, 58):
                colour, i = _extended_colour(codes, i, parts)
                if code == 38:
                    self.fg = colour
                elif code == 48:
                    self.bg = colour
            else:
                self._simple(code)
            i += 1

    def _simple(self, code):
        if code == 0:
            self.reset()
        elif code == 1:
            self.bold = True
        elif code == 2:
            self.dim = True
        elif code == 3:
            self.italic = True
        elif code in (4, 21):
            self.underline = True
        elif code in (5, 6):
            self.blink = True
        elif code == 7:
            self.reverse = True
        elif code == 22:
            self.bold = self.dim = False
        elif code == 23:
            self.italic = False
        elif code == 24:
            self.underline = False
        elif code == 25:
            self.blink = False
        elif code == 27:
            self.reverse = False
        elif 30 <= code <= 37:
            self.fg = ANSI_TO_PC[code - 30]
        elif code == 39:
            self.fg = None
        elif 40 <= code <= 47:
            self.bg = ANSI_TO_PC[code - 40]
        elif code == 49:
            self.bg = None
        elif 90 <= code <= 97:
            self.fg = 8 + ANSI_TO_PC[code - 90]
        elif 100 <= code <= 107:
            self.bg = 8 + ANSI_TO_PC[code - 100]


def _extended_colour(codes, i, parts):
    """Reads 38;5;n / 38;2;r;g;b or a colon form; returns (colour, index of its last code)."""
    colon = len(parts) > 1
    args = parts[1:] if colon else codes[i + 1 : i + 5]
    numbers = [int(a) if a.isdigit() else 0 for a in args]
    if args[:1] == ["5"] and len(args) >= 2:
        return _colour_256(numbers[1]), i if colon else i + 2
    if args[:1] == ["2"] and len(args) >= 4:
        rgb = numbers[2:5] if colon and len(args) >= 5 else numbers[1:4]
        return _colour_rgb(*rgb), i if colon else i + 4
    return None, i


def _colour_256(n):
    if n < 8:
        return ANSI_TO_PC[n]
    if n < 16:
        return 8 + ANSI_TO_PC[n - 8]
    return f"c256:{n}"


def _colour_rgb(r, g, b):
    value = (r << 16) | (g << 8) | b
    return _VGA_INDEX.get(value, f"rgb:{value:06X}")


def _char_width(ch):
    if unicodedata.combining(ch) or unicodedata.category(ch) in ("Mn", "Me"):
        return 0
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


def parse_capture(text, width, height):
    """Turns `capture-pane -p -e -N` output into height rows of width Cells."""
    pen = _Pen()
    rows = []
    lines = text.split("\n")
    for line in lines[:height]:
        rows.append(_parse_line(line, pen, width))
    while len(rows) < height:
        rows.append(_blank_row(width))
    return rows


def _parse_line(line, pen, width):
    cells = []
    for m in _TOKEN.finditer(line):
        if m.group(3) is not None:
            _put_char(cells, m.group(3), pen)
        elif m.group(2) == "m":
            pen.apply(m.group(1))
    cells = cells[:width]
    return cells + [Cell(written=False) for _ in range(width - len(cells))]


def _put_char(cells, ch, pen):
    w = _char_width(ch)
    if w == 0 and cells:
        cells[-1].char += ch
        return
    cells.append(pen.cell(ch))
    if w == 2:
        cells.append(pen.cell(""))


def _blank_row(width):
    return [Cell(written=False) for _ in range(width)]


# ---------------------------------------------------------------------------
# Assertions


def _same(expected, actual):
    return expected is ANY or expected == actual


def _fail(screen, message):
    raise AssertionError(f"{message}\n{render_screen(screen)}")


def _check_span(screen, row, col, text, fg, bg, blink, bold, ink_only=False):
    end = col + len(text) - 1
    got = screen.row_text(row, col, end)
    if got != text:
        _fail(screen, f"row {row}, columns {col}-{end}: expected {text!r}, got {got!r}")
    for c in range(col, end + 1):
        cell = screen.cell(row, c)
        # A blank shows no ink: its foreground is never seen, and tmux keeps none for a
        # cell that was erased and then left alone because it already looked right. At
        # the end of a row capture-pane does not report such a cell at all.
        blank = ink_only and cell.char in (" ", "")
        cell_fg = ANY if blank else fg
        cell_bg = ANY if blank and not cell.written else bg
        wanted = (cell_fg, cell_bg, blink, bold)
        actual = (cell.fg, cell.bg, cell.blink, cell.bold)
        if not all(_same(w, a) for w, a in zip(wanted, actual)):
            _fail(screen, f"row {row}, column {c} ({cell.char!r}): expected fg={_show(fg)} "
                  f"bg={_show(bg)} blink={_show(blink)} bold={_show(bold)}, got fg={cell.fg} "
                  f"bg={cell.bg} blink={cell.blink} bold={cell.bold}")


def _show(value):
    return "any" if value is ANY else value


def _check_rest(screen, row, covered, rest):
    if rest is None:
        return
    for c in range(1, screen.width + 1):
        if c not in covered and screen.cell(row, c).char not in (rest, ""):
            _fail(screen, f"row {row}, column {c}: expected {rest!r} outside the text, got "
                  f"{screen.cell(row, c).char!r} (row is {screen.row_text(row)!r})")


def assert_row(screen, row, text, fg=ANY, bg=ANY, col=1, blink=ANY, bold=ANY, rest=" ",
               ink_only=False):
    """The row holds text at col in one colour, and `rest` everywhere else. With
    ink_only the foreground is checked on the glyphs only, not on blanks."""
    _check_span(screen, row, col, text, fg, bg, blink, bold, ink_only)
    _check_rest(screen, row, set(range(col, col + len(text))), rest)


def without_strings(raw):
    """Raw terminal bytes without their OSC and DCS strings, whose BEL or ST only ends them
    (the programs set the cursor's colour with OSC 12 and give it back with OSC 112)."""
    return re.sub(rb"\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1bP[^\x1b]*\x1b\\", b"", raw)


def assert_spans(screen, row, spans, rest=" ", ink_only=False):
    """Several (col, text, fg, bg) spans on one row; every other cell is `rest`."""
    covered = set()
    for col, text, fg, bg in spans:
        _check_span(screen, row, col, text, fg, bg, ANY, ANY, ink_only)
        covered.update(range(col, col + len(text)))
    _check_rest(screen, row, covered, rest)


# ---------------------------------------------------------------------------
# Files and processes


def make_workdir(testcase=None, prefix="gzwork-"):
    path = tempfile.mkdtemp(prefix=prefix)
    if testcase is not None:
        testcase.addCleanup(shutil.rmtree, path, True)
    return path


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def snapshot(directory):
    """Every file under directory as {relative path: (mode, bytes)}, to prove nothing moved."""
    out = {}
    for root, _dirs, files in os.walk(directory):
        for name in files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, directory)
            if os.path.islink(path):
                out[rel] = ("link", os.readlink(path).encode())
            else:
                out[rel] = (os.stat(path).st_mode, read_bytes(path))
    return out


def bin_path(name):
    bin_dir = os.environ.get("GAZETIK_BIN_DIR")
    if not bin_dir:
        raise RuntimeError("GAZETIK_BIN_DIR is not set (CTest sets it to <build>/dist)")
    path = os.path.join(bin_dir, name)
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"{path} is missing or not executable; build it first")
    return path


class InstallFolders:
    """A copy of dist/ under `root` as the current directory, and empty drives C and D."""

    def __init__(self, root):
        self.root = root
        self.dist = os.path.join(root, "dist")
        shutil.copytree(os.path.dirname(bin_path("install")), self.dist)
        self.c, self.d = os.path.join(root, "c"), os.path.join(root, "d")
        os.mkdir(self.c)
        os.mkdir(self.d)

    def drives(self):
        return {"GAZETIK_DRIVE_C": self.c, "GAZETIK_DRIVE_D": self.d}

    def snapshot(self):
        """Everything the programs could touch: dist/ and both drives."""
        return {name: snapshot(getattr(self, name)) for name in ("dist", "c", "d")}


def require_interpreter():
    """The build always makes gzcommand: a missing one is a failure, never a skip."""
    path = os.path.join(os.environ.get("GAZETIK_BIN_DIR", ""), "gzcommand")
    if not os.access(path, os.X_OK):
        raise AssertionError(f"gzcommand is missing: {path}")


def proc_stat(pid):
    """(state, ppid, pgrp, tpgid, starttime) of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            data = f.read().decode(errors="replace")
    except OSError:
        return None
    fields = data[data.rfind(")") + 2 :].split()
    return fields[0], int(fields[1]), int(fields[2]), int(fields[5]), int(fields[19])


def process_alive(pid):
    stat = proc_stat(pid)
    return stat is not None and stat[0] not in ("Z", "X")


def wait_gone(pid, timeout=None):
    deadline = time.monotonic() + (timeout or DEFAULT_TIMEOUT) * timeout_scale()
    while process_alive(pid):
        if time.monotonic() > deadline:
            raise HarnessTimeout(f"process {pid} still runs")
        time.sleep(0.02)


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = proc_stat(int(entry))
            if stat is not None:
                children.setdefault(stat[1], []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        for child in sorted(children.get(todo.pop(0), [])):
            out.append(child)
            todo.append(child)
    return out


def _process_names(pid):
    names = set()
    try:
        with open(f"/proc/{pid}/comm") as f:
            names.add(f.read().strip())
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            argv0 = f.read().split(b"\0")[0].decode(errors="replace")
        names.add(os.path.basename(argv0))
    except OSError:
        pass
    return names


def _poll(condition, timeout, describe):
    """Calls condition until it returns something true; describe() explains a timeout."""
    deadline = time.monotonic() + timeout * timeout_scale()
    delay = 0.01
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise HarnessTimeout(describe())
        time.sleep(delay)
        delay = min(delay * 1.5, 0.1)


# ---------------------------------------------------------------------------
# The pane


@dataclass
class CommandResult:
    status: int
    stty_before: str
    stty_after: str


@dataclass
class PendingCommand:
    prompts_before: int
    stty_file: str = None


@dataclass
class ExitInfo:
    status: object  # exit code, or None when a signal ended the process
    signal: object = None


_STATE_FORMAT = (
    "#{cursor_y} #{cursor_x} #{cursor_flag} #{wrap_flag} #{scroll_region_upper} "
    "#{scroll_region_lower} #{alternate_on} #{insert_flag} #{origin_flag} "
    "#{keypad_cursor_flag} #{pane_width} #{pane_height}"
)
_CAPTURE_MARK = "\x1egz-capture-end "
_INPUTRC = "set bell-style none\nset enable-bracketed-paste off\nset enable-meta-key off\n"


q = shlex.quote


def _literal_argument(arg):
    """tmux takes an argument that ends in ';' as a command separator; '\\;' is a ';'."""
    return arg[:-1] + "\\;" if arg.endswith(";") else arg


def _short_tempdir():
    """A private directory whose socket path stays far below the 108-byte limit."""
    base = tempfile.gettempdir()
    return tempfile.mkdtemp(prefix="gzt-", dir=base if len(base) < 40 else "/tmp")


class TmuxPane:
    PS1 = "$ "

    def __init__(self, width=80, height=25, command=None, env=None, cwd=None,
                 term="xterm-256color", viewer=False, timeout=DEFAULT_TIMEOUT):
        self.width, self.height = width, height
        self.command = list(command) if command else None
        self.term = term
        self.timeout = timeout
        self.dir = _short_tempdir()
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.cwd = cwd or self.home
        self.socket = os.path.join(self.dir, "sock")
        self.viewer_socket = os.path.join(self.dir, "vsock") if viewer else None
        self.prompts_file = os.path.join(self.dir, "prompts")
        self.bells_file = os.path.join(self.dir, "bells")
        self.raw_file = os.path.join(self.dir, "raw")
        self._user_env = dict(env or {})
        self._scripts = 0
        self._tracked = []
        self.pane_pid = None
        self.pane_tty = None
        self._started = False

    # -- life cycle --------------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def start(self):
        try:
            self._start_server()
            if self.viewer_socket:
                self._start_viewer()
            if self.command is None:
                self.wait_prompt(0)
        except BaseException:
            self.close()
            raise
        return self

    def _start_server(self):
        write_bytes(os.path.join(self.dir, "inputrc"), _INPUTRC.encode())
        argv = ["env", "-i", *(f"{k}={v}" for k, v in self._pane_env().items())]
        argv += self.command or [shutil.which("bash") or "bash", "--norc", "--noprofile"]
        out = self._tmux_at(
            self.socket,
            *self._server_options(), ";",
            "set-option", "-g", "terminal-overrides", "*:RGB:bce@", ";",
            "set-hook", "-g", "alert-bell", f'run-shell "echo bell >> {q(self.bells_file)}"', ";",
            "new-session", "-d", "-s", "gz", "-x", str(self.width), "-y", str(self.height),
            "-c", self.cwd, "-P", "-F", "#{pane_id} #{pane_pid} #{pane_tty}", "--",
            *map(_literal_argument, argv), ";",
            "pipe-pane", "-O", "-t", "gz", f"cat >> {q(self.raw_file)}", ";",
            # Only after the first session: before it, tmux 3.3a's server crashes on this.
            "set-option", "-g", "window-size", "manual",
        )
        self._started = True
        self.pane_id, pid, self.pane_tty = out.split()[:3]
        self.pane_pid = int(pid)
        self._track(self.pane_pid)

    def _server_options(self):
        options = [
            ("default-terminal", self.term or "dumb"), ("escape-time", "0"),
            ("default-size", f"{self.width}x{self.height}"),
            ("status", "off"), ("monitor-bell", "on"), ("bell-action", "any"),
            ("visual-bell", "off"), ("remain-on-exit", "on" if self.command else "off"),
            ("remain-on-exit-format", ""), ("history-limit", "2000"), ("exit-empty", "off"),
        ]
        out = []
        for name, value in options:
            out += [";", "set-option", "-g", name, value]
        return out[1:]

    def _start_viewer(self):
        attach = ["env", "-i", f"PATH={os.environ.get('PATH', '/usr/bin:/bin')}",
                  "LANG=C.UTF-8", "TERM=xterm-256color", shutil.which("tmux") or "tmux",
                  "-u", "-f", "/dev/null", "-S", self.socket, "attach-session", "-t", "gz"]
        self._tmux_at(
            self.viewer_socket,
            "set-option", "-g", "default-terminal", "xterm-256color", ";",
            "set-option", "-g", "status", "off", ";",
            "set-option", "-g", "escape-time", "0", ";",
            "new-session", "-d", "-s", "view", "-x", str(self.width), "-y", str(self.height),
            "--", *attach, ";",
            "set-option", "-g", "window-size", "manual",
        )
        _poll(lambda: self.tmux("list-clients", "-F", "x").strip(), self.timeout,
              lambda: "the viewer client did not attach")

    def _pane_env(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "LANG": "C.UTF-8"}
        # The program tells the date in the test's own zone, so both name the same day.
        if "TZ" in os.environ:
            env["TZ"] = os.environ["TZ"]
        if self.term:
            env["TERM"] = self.term
        if self.command is None:
            env.update(PS1=self.PS1, HISTFILE="", INPUTRC=os.path.join(self.dir, "inputrc"),
                       PROMPT_COMMAND=self._prompt_command())
        for key, value in self._user_env.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = str(value)
        return env

    def _prompt_command(self):
        return ('__gz_s=$?; printf "%s %s\\n" "$__gz_s" "$(stty -g 2>/dev/null)" >> '
                + q(self.prompts_file))

    def close(self):
        """Kills the servers, then any process of ours that outlived its terminal."""
        if self._started:
            self._tracked += [(p, proc_stat(p)) for p in self._live_descendants()]
        for sock in (self.viewer_socket, self.socket):
            if sock and os.path.exists(sock):
                self._tmux_at(sock, "kill-server", check=False)
        self._started = False
        self._reap_leftovers()
        shutil.rmtree(self.dir, ignore_errors=True)

    def _live_descendants(self):
        return descendants(self.pane_pid) if self.pane_pid else []

    def _track(self, pid):
        self._tracked.append((pid, proc_stat(pid)))

    def _reap_leftovers(self):
        deadline = time.monotonic() + 1.0
        for pid, stat in self._tracked:
            while process_alive(pid) and time.monotonic() < deadline:
                time.sleep(0.02)
            now = proc_stat(pid)
            if stat and now and now[4] == stat[4] and process_alive(pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        self._tracked = []

    # -- tmux --------------------------------------------------------------

    def _tmux_at(self, sock, *args, check=True):
        env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
        env["LANG"] = "C.UTF-8"
        env.pop("LC_ALL", None)
        proc = subprocess.run(["tmux", "-u", "-f", "/dev/null", "-S", sock, *args],
                              capture_output=True, env=env, timeout=30)
        if check and proc.returncode != 0:
            raise RuntimeError(f"tmux {' '.join(args)} failed: {proc.stderr.decode().strip()}")
        return proc.stdout.decode("utf-8", errors="replace")

    def tmux(self, *args, check=True):
        """Runs a tmux command against this pane's server; returns its output."""
        return self._tmux_at(self.socket, *args, check=check)

    def display(self, fmt, viewer=False):
        sock, target = (self.viewer_socket, "view") if viewer else (self.socket, self.pane_id)
        return self._tmux_at(sock, "display-message", "-p", "-t", target, fmt).rstrip("\n")

    # -- keys --------------------------------------------------------------

    def send_keys(self, text):
        self.send_bytes(text.encode("utf-8"))

    def send_key(self, *names):
        self.tmux("send-keys", "-t", self.pane_id, *names)

    def send_bytes(self, data):
        for start in range(0, len(data), 256):
            chunk = data[start : start + 256]
            self.tmux("send-keys", "-t", self.pane_id, "-H", *(f"{b:02x}" for b in chunk))

    # -- size --------------------------------------------------------------

    def resize(self, width, height):
        self.width, self.height = width, height
        self.tmux("resize-window", "-t", "gz", "-x", str(width), "-y", str(height))
        if self.viewer_socket:
            self._tmux_at(self.viewer_socket, "resize-window", "-t", "view",
                          "-x", str(width), "-y", str(height))

    # -- screen ------------------------------------------------------------

    def capture(self, rendered=None):
        if rendered is None:
            rendered = self.viewer_socket is not None
        if not rendered:
            return self._capture_at(self.socket, self.pane_id, "cells")
        if not self.viewer_socket:
            raise RuntimeError("capture(rendered=True) needs TmuxPane(viewer=True)")
        return self._settled_view()

    def _capture_at(self, sock, target, source):
        out = self._tmux_at(sock, "capture-pane", "-p", "-e", "-N", "-t", target, ";",
                            "display-message", "-p", "-t", target, _CAPTURE_MARK + _STATE_FORMAT)
        body, _, state = out.rpartition(_CAPTURE_MARK)
        values = [int(v) if v.isdigit() else 0 for v in state.split()]
        width, height = values[10], values[11]
        if body.endswith("\n"):
            body = body[:-1]
        return Screen(width, height, parse_capture(body, width, height),
                      cursor_row=values[0] + 1, cursor_col=values[1] + 1,
                      cursor_visible=values[2] == 1, source=source)

    def _settled_view(self):
        """The viewer's screen once it has caught up with the pane (or after 1 s)."""
        deadline = time.monotonic() + 1.0 * timeout_scale()
        while True:
            inner = self._capture_at(self.socket, self.pane_id, "cells")
            outer = self._capture_at(self.viewer_socket, "view", "rendered")
            same = inner.lines() == outer.lines() and (
                (inner.cursor_row, inner.cursor_col) == (outer.cursor_row, outer.cursor_col))
            if same or time.monotonic() > deadline:
                return outer
            time.sleep(0.02)

    def wait_for(self, predicate, timeout=None, what="the screen", rendered=None):
        last = [None]

        def check():
            last[0] = self.capture(rendered)
            return last[0] if predicate(last[0]) else None

        return _poll(check, timeout or self.timeout,
                     lambda: f"timed out waiting for {what}\n{render_screen(last[0])}")

    def wait_for_text(self, text, row=None, timeout=None, rendered=None):
        if row is None:
            return self.wait_for(lambda s: s.contains(text), timeout, repr(text), rendered)
        return self.wait_for(lambda s: text in s.row_text(row), timeout,
                             f"{text!r} on row {row}", rendered)

    def wait_stable(self, quiet=0.3, timeout=None, rendered=None):
        """Waits until the screen has not changed for `quiet` seconds."""
        state = {"key": None, "since": time.monotonic()}

        def key(s):
            runs = [s.runs(r) for r in range(1, s.height + 1)]
            return s.lines(), s.cursor_row, s.cursor_col, runs

        def check(screen):
            k = key(screen)
            if k != state["key"]:
                state["key"], state["since"] = k, time.monotonic()
                return False
            return time.monotonic() - state["since"] >= quiet

        return self.wait_for(check, timeout, "a quiet screen", rendered)

    def terminal_state(self):
        values = [int(v) if v.isdigit() else 0 for v in self.display(_STATE_FORMAT).split()]
        names = ("cursor_row", "cursor_col", "cursor_visible", "wrap", "scroll_top",
                 "scroll_bottom", "alternate", "insert", "origin", "keypad", "width", "height")
        state = dict(zip(names, values))
        for name in ("cursor_row", "cursor_col", "scroll_top", "scroll_bottom"):
            state[name] += 1
        for name in ("cursor_visible", "wrap", "alternate", "insert", "origin", "keypad"):
            state[name] = bool(state[name])
        return state

    def _describe(self, what):
        try:
            screen = render_screen(self.capture(False))
        except Exception as error:  # the server may be gone
            screen = f"(no screen: {error})"
        return f"timed out waiting for {what}\n{screen}"

    # -- shell commands ----------------------------------------------------

    def prompts(self):
        """(status, stty) for every prompt bash has shown so far."""
        try:
            data = read_bytes(self.prompts_file).decode(errors="replace")
        except FileNotFoundError:
            return []
        lines = data.split("\n")[:-1]  # only complete lines
        out = []
        for line in lines:
            status, _, stty = line.partition(" ")
            out.append((int(status) if status.isdigit() else -1, stty))
        return out

    def wait_prompt(self, after=None, timeout=None):
        """Waits for the prompt after `after` prompts have been shown and for readline."""
        after = len(self.prompts()) - 1 if after is None else after

        def ready():
            if len(self.prompts()) <= after:
                return False
            screen = self.capture(False)
            line = screen.row_text(screen.cursor_row, 1, screen.cursor_col - 1)
            return line.endswith(self.PS1) and "-icanon" in self.tty_flags()

        _poll(ready, timeout or self.timeout, lambda: self._describe("the shell prompt"))
        return self.prompts()[after]

    def type_command(self, cmdline, unmasked=False, typeahead=b""):
        """Types the line and Enter. `typeahead` (bytes or text) goes in the same write
        right after the Enter, so it waits in the terminal's input before the program
        has even started."""
        pending = PendingCommand(len(self.prompts()))
        if unmasked:
            cmdline, pending.stty_file = self._unmasked_script(cmdline)
        if isinstance(typeahead, str):
            typeahead = typeahead.encode("utf-8")
        if typeahead:
            self.send_bytes(cmdline.encode("utf-8") + b"\r" + typeahead)
        else:
            self.send_keys(cmdline)
            self.send_key("Enter")
        return pending

    def _unmasked_script(self, cmdline):
        self._scripts += 1
        script = os.path.join(self.dir, f"c{self._scripts}.sh")
        stty_file = script + ".stty"
        write_bytes(script, (f"trap : INT QUIT\n{cmdline}\n__gz_s=$?\n"
                             f"stty -g > {q(stty_file)} 2>/dev/null\nexit $__gz_s\n").encode())
        return f"sh {q(script)}", stty_file

    def wait_command(self, pending, timeout=None):
        status, after = self.wait_prompt(pending.prompts_before, timeout)
        before = self.prompts()[pending.prompts_before - 1][1] if pending.prompts_before else ""
        if pending.stty_file:
            after = read_bytes(pending.stty_file).decode().strip()
        return CommandResult(status, before, after)

    def run(self, cmdline, timeout=None, unmasked=False):
        return self.wait_command(self.type_command(cmdline, unmasked), timeout)

    # -- direct commands ---------------------------------------------------

    def is_dead(self):
        return self.display("#{pane_dead}") == "1"

    def wait_exit(self, timeout=None):
        """Waits until the command has ended and tmux has its exit status."""
        dead_since = []

        def ended():
            dead, status, sig = (self.display("#{pane_dead}|#{pane_dead_status}|"
                                              "#{pane_dead_signal}").split("|") + ["", ""])[:3]
            if dead == "1" and (status or sig):
                return ExitInfo(int(status) if status else None, int(sig) if sig else None)
            if dead == "1":
                self._nudge_reaper(dead_since)
            return None

        return _poll(ended, timeout or self.timeout, lambda: self._describe(
            "the command to end (tmux says: " + self.display(
                "dead=#{pane_dead} status=#{pane_dead_status} signal=#{pane_dead_signal}") +
            f"; process {self.pane_pid} {proc_stat(self.pane_pid)})"))

    def _nudge_reaper(self, dead_since):
        """tmux may see the terminal close before it reaps the child, and a SIGCHLD that
        arrives while libutempter's handler is installed never reaches tmux: the child
        stays a zombie and the status unknown. Another SIGCHLD makes our server reap."""
        now = time.monotonic()
        if not dead_since:
            dead_since.append(now)
        elif now - dead_since[0] > 0.2:
            os.kill(int(self.display("#{pid}")), signal.SIGCHLD)
            dead_since[0] = now

    # -- processes and the terminal ----------------------------------------

    def foreground_pid(self):
        stat = proc_stat(self.pane_pid)
        return stat[3] if stat else None

    def wait_process(self, name, timeout=None):
        def find():
            for pid in [self.pane_pid] + descendants(self.pane_pid):
                if name in _process_names(pid) and process_alive(pid):
                    return pid
            return None

        pid = _poll(find, timeout or self.timeout, lambda: self._describe(f"process {name!r}"))
        self._track(pid)
        return pid

    def send_signal(self, sig, pid=None):
        if pid is None:
            os.killpg(self.foreground_pid(), sig)
        else:
            os.kill(pid, sig)

    def stty(self):
        return self._stty("-g").strip()

    def tty_flags(self):
        return set(self._stty("-a").replace(";", " ").split())

    def wait_for_tty(self, *words, timeout=None):
        """Waits until `stty -a` shows every word, e.g. wait_for_tty('-icanon', '-echo'):
        keys sent before a program has switched its modes would be echoed or cooked."""
        return _poll(lambda: set(words) <= self.tty_flags(), timeout or self.timeout,
                     lambda: self._describe(f"terminal modes {' '.join(words)}"))

    def _stty(self, option):
        proc = subprocess.run(["stty", "-F", self.pane_tty, option], capture_output=True,
                              text=True, timeout=10)
        return proc.stdout

    # -- bells and raw output ----------------------------------------------

    def bell_count(self):
        try:
            return read_bytes(self.bells_file).count(b"\n")
        except FileNotFoundError:
            return 0

    def bel_bytes(self):
        return without_strings(self.raw_output()).count(b"\x07")

    def bell_flag(self):
        """tmux's window bell flag; only without a viewer (see the quirks above)."""
        return self.display("#{window_bell_flag}") == "1"

    def wait_for_bells(self, count, timeout=None):
        _poll(lambda: self.bell_count() >= count, timeout or self.timeout,
              lambda: self._describe(f"{count} bell(s), saw {self.bell_count()}"))

    def raw_output(self):
        try:
            return read_bytes(self.raw_file)
        except FileNotFoundError:
            return b""

    def raw_mark(self):
        return len(self.raw_output())

    def raw_since(self, mark):
        return self.raw_output()[mark:]

    def raw_settled(self, mark, quiet=0.15, timeout=None):
        """The bytes written since mark, once there are some and no more came for
        `quiet` seconds (pipe-pane may lag behind the screen)."""
        state = {"size": -1, "since": time.monotonic()}

        def settled():
            size = len(self.raw_output()) - mark
            if size != state["size"]:
                state["size"], state["since"] = size, time.monotonic()
                return None
            return size > 0 and time.monotonic() - state["since"] >= quiet

        _poll(settled, timeout or self.timeout, lambda: self._describe("output on the wire"))
        return self.raw_since(mark)

    # -- ending ------------------------------------------------------------

    def hangup(self):
        """The terminal goes away: the server and its pane terminal are killed."""
        self._tracked += [(p, proc_stat(p)) for p in self._live_descendants()]
        for sock in (self.viewer_socket, self.socket):
            if sock:
                self._tmux_at(sock, "kill-server", check=False)

    def kill_pane(self):
        self._tracked += [(p, proc_stat(p)) for p in self._live_descendants()]
        self.tmux("kill-pane", "-t", self.pane_id, check=False)


class PaneTestCase(unittest.TestCase):
    """A TestCase whose panes are always closed, even when a test fails."""

    def open_pane(self, **kwargs):
        pane = TmuxPane(**kwargs)
        pane.start()
        self.addCleanup(pane.close)
        return pane
