"""What the terminal must show for GAZETIK's screens, built from their texts.

An ExpectedScreen is the whole terminal as cells of (char, fg, bg), PC colour numbers,
None for the terminal's default colour. The shell's earlier lines go in as default
text; a Console then plays the console's grid rules onto it: the grid is the 25 rows
that end at the cursor's row (80 columns, or 40 on a terminal narrower than 80), a
start on row 25 scrolls first, a text that no longer fits in the row but fits in a
whole one starts on the next, longer texts wrap at the grid's edge, end_line moves to
the next row, and rows 1-24 scroll inside the terminal's scroll region, which runs
from the terminal's top row (the rows above the grid move up with them), while row 25
stays. Cells past the grid are the terminal's own (they scroll with the rows) but for
two erases that run across the terminal's whole width: a clear erases the grid's rows,
and a row scrolled in comes in blank, both in the console's colours (the terminal erases
in the background in force). At the end the rows from the cursor down go back to the
terminal's own colours.

compare() gives the cells that differ from a captured Screen. A blank is compared by
its background only: an erased cell keeps the terminal's default foreground.
"""

import subprocess
import time
from dataclasses import dataclass

from tmux_harness import timeout_scale

GRID_ROWS = 25
SCROLL_ROWS = 24

LIGHT_GREY, LIGHT_GREEN, LIGHT_CYAN, LIGHT_RED, YELLOW, WHITE = 7, 10, 11, 12, 14, 15

RULE_39 = "-" * 39
DOUBLE_LINE = "\u2550"  # code page 437 byte 205

BANNER = ("Towncry Generator", "Zorbek Shareware")
USAGE = (
    "Usage: GAZETIK <BBS NAME>, <INFO>",
    "BBS NAME= Your BBS Name used for making newsletter",
    "INFO= Displays information about this program",
)
ENTRY_TITLE = "Zorbek TriBBS Bulletin Generator Vesion 1.0 Beta 1"
INFORMATION_FIRST_LINE = "Software Name: ZORBEK NEWSLETTER GENERATOR"
PEPSI_FIRST_LINE = "Contains:"


def information_lines(compiled_using):
    """(colour, text) of the information screen; compiled_using is its third line."""
    first = [
        INFORMATION_FIRST_LINE,
        "Version: 1.0 Beta 1",
        compiled_using,
        "Compiled Date: 4/10/97",
        "Programmer: Tovrelle",
        "For use with: TriBBS Software",
        RULE_39,
    ]
    second = [
        "Other Stats And Stuff",
        RULE_39,
        "Cans of Pepsi consumed during software writing: 21 1/2",
        "Number of headaches: 1 (Took Asprin All Better Now)",
        "Number of lbs. Lost during software writing: 3 lbs",
        "Number of Programming Languages used to write program: 3",
        "PB&J Sandwatches consumed: 5 1/2 (Dog took the other 1/2) (Damn Dog!)",
        "Number of phone calls answered(Voice): 7",
        "Number of phone calls made: 1",
        "Lines of code in this version: 115 actually 80 of important stuff",
        "Try GAZETIK.EXE PEPSI for something interesting :)",
    ]
    return [(LIGHT_GREEN, t) for t in first] + [(LIGHT_CYAN, t) for t in second]


PEPSI_LINES = [
    (LIGHT_RED, PEPSI_FIRST_LINE),
    (WHITE, "Carbonated water, high fructose corn syrup and/or sugar carmel color,"),
    (WHITE, "phosphoric acid caffeine, citric acid and natural flavors."),
    (WHITE, ""),
    (WHITE, ""),
    (LIGHT_CYAN, "Now Thats Quility Education!"),
    (LIGHT_CYAN, "btw does the and/or make any sence to you? And is 'including'"),
    (LIGHT_CYAN, "and or is saying one or the other. Hehe.. funny! To me anyways :)"),
]

# Code page 437 glyphs of the control bytes that the tests type.
GLYPHS = {0x01: "\u263a", 0x07: "\u2022", 0x09: "\u25cb", 0x0A: "\u25d9", 0x1A: "\u2192",
          0x1C: "\u221f"}


@dataclass(frozen=True)
class Want:
    char: str = " "
    fg: object = None
    bg: object = None


DEFAULT_BLANK = Want()


class ExpectedScreen:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.rows = [[DEFAULT_BLANK] * width for _ in range(height)]
        self.cursor = (1, 1)

    def put(self, row, col, char, fg=None, bg=None):
        if 1 <= row <= self.height and 1 <= col <= self.width:
            self.rows[row - 1][col - 1] = Want(char, fg, bg)

    def text(self, row, text, col=1, fg=None, bg=None):
        for i, ch in enumerate(text):
            self.put(row, col + i, ch, fg, bg)

    def shell_lines(self, lines, row=1):
        """Lines that the shell printed, in default colours, from row on."""
        for i, line in enumerate(lines):
            self.text(row + i, line)
        self.cursor = (row + len(lines), 1)

    def scroll_up(self, top, bottom):
        """What the terminal's scroll region does: the bottom row comes in blank."""
        del self.rows[top - 1]
        self.rows.insert(bottom - 1, [DEFAULT_BLANK] * self.width)

    def lines(self):
        return ["".join(w.char for w in row) for row in self.rows]


class Console:
    """The console's grid rules, drawn onto an ExpectedScreen from its cursor."""

    def __init__(self, screen, back_colour_erase=True):
        self.screen = screen
        self.back_colour_erase = back_colour_erase
        self.width = 80 if screen.width >= 80 else 40
        cursor_row, cursor_col = screen.cursor
        self.top = max(1, cursor_row - (GRID_ROWS - 1))
        self.row = cursor_row - self.top + 1
        self.col = min(cursor_col, self.width)
        self.fg, self.bg = LIGHT_GREY, 0
        if self.row == GRID_ROWS:
            self.end_line()

    # -- the operations -------------------------------------------------

    def set_foreground(self, colour):
        self.fg = colour

    def print_text(self, text):
        if self.col + len(text) - 1 > self.width and len(text) <= self.width:
            self.end_line()
        self.raw_write(text)

    def raw_write(self, text):
        for i, ch in enumerate(text):
            if self.col == 0:
                self.scroll()
            self.put(self.row, self.col, ch)
            self.col += 1
            if self.col <= self.width:
                continue
            self.col, self.row = 1, self.row + 1
            if self.row >= GRID_ROWS:
                self.row = SCROLL_ROWS
                if i + 1 < len(text):
                    self.scroll()
                else:
                    self.col = 0

    def end_line(self):
        if self.col == 0:
            self.scroll()
        self.col, self.row = 1, self.row + 1
        if self.row >= GRID_ROWS:
            self.row = SCROLL_ROWS
            self.scroll()

    def write_line(self, text):
        self.print_text(text)
        self.end_line()

    def clear_screen(self):
        """Without back-colour erase the erase past the grid is in the terminal's own colours;
        inside it the blanks are painted."""
        for row in range(1, GRID_ROWS + 1):
            for col in range(1, self.screen.width + 1):
                if col <= self.width or self.back_colour_erase:
                    self.put(row, col, " ")
                else:
                    self.screen.put(self.top + row - 1, col, " ")
        self.row, self.col = 1, 1

    def error_report(self, report):
        self.fg, self.bg = LIGHT_GREY, 0
        self.end_line()
        self.raw_write(report)

    # -- the grid on the terminal ---------------------------------------

    def put(self, row, col, char):
        self.screen.put(self.top + row - 1, col, char, self.fg, self.bg)

    def scroll(self):
        self.screen.scroll_up(1, self.top + SCROLL_ROWS - 1)
        for col in range(1, self.screen.width + 1):
            self.put(SCROLL_ROWS, col, " ")
        self.row, self.col = SCROLL_ROWS, 1

    def terminal_cursor(self):
        col = self.width if self.col == 0 else self.col
        return min(self.top + self.row - 1, self.screen.height), col

    def finish(self):
        """The end of the program: the terminal's cursor goes to the console's, on to a
        fresh row when it is not at column 1 (a line end, which scrolls the terminal on its
        last row), and the rows from there down take the terminal's own colours, across the
        whole row, when that row is in the grid."""
        row, col = self.terminal_cursor()
        height = self.screen.height
        if col != 1:
            if row < height:
                row += 1
            else:
                self.screen.scroll_up(1, height)
        if row < self.top + GRID_ROWS:
            for r in range(row, height + 1):
                self.screen.rows[r - 1] = [DEFAULT_BLANK] * self.screen.width
        self.screen.cursor = (row, 1)
        return self.screen


# ---------------------------------------------------------------------------
# GAZETIK's ways, from the start banner to the end


def banner(console):
    console.set_foreground(WHITE)
    for line in BANNER:
        console.write_line(line)


def usage(console):
    banner(console)
    for line in USAGE:
        console.write_line(line)
    return console.finish()


def coloured_screen(console, lines):
    banner(console)
    console.clear_screen()
    for colour, text in lines:
        console.set_foreground(colour)
        console.write_line(text)
    return console.finish()


def information(console, compiled_using):
    return coloured_screen(console, information_lines(compiled_using))


def pepsi(console):
    return coloured_screen(console, PEPSI_LINES)


# ---------------------------------------------------------------------------
# Comparing with a captured Screen (tmux_harness.Screen)


def _is_blank(char):
    return char in (" ", "")


def compare(expected, screen, cells=None):
    """[(row, col, wanted, got)] for every cell that differs; cells limits the check."""
    out = []
    for r in range(1, expected.height + 1):
        for c in range(1, expected.width + 1):
            if cells is not None and not cells(r, c):
                continue
            want = expected.rows[r - 1][c - 1]
            got = screen.cell(r, c)
            if _is_blank(want.char):
                same = _is_blank(got.char) and got.bg == want.bg
            else:
                same = (got.char, got.fg, got.bg, got.blink, got.bold) == (
                    want.char, want.fg, want.bg, False, False)
            if not same:
                out.append((r, c, want, got))
    return out


def describe(differences, limit=12):
    lines = []
    for r, c, want, got in differences[:limit]:
        lines.append(f"  row {r}, column {c}: want {want.char!r} fg={want.fg} bg={want.bg}, "
                     f"got {got.char!r} fg={got.fg} bg={got.bg} blink={got.blink} "
                     f"bold={got.bold}")
    if len(differences) > limit:
        lines.append(f"  ... and {len(differences) - limit} more")
    return "\n".join(lines)


def render_expected(expected):
    out = [f"--- expected {expected.width}x{expected.height} ---"]
    for r, line in enumerate(expected.lines(), start=1):
        mark = ">" if r == expected.cursor[0] else " "
        out.append(f"{r:3}{mark}|{line}|")
    out.append(f"cursor: row {expected.cursor[0]}, column {expected.cursor[1]}")
    return "\n".join(out)


# ---------------------------------------------------------------------------
# The pane


def wait_until(condition, what, timeout=5.0):
    """Polls condition until it gives something true; fails after timeout seconds."""
    deadline = time.monotonic() + timeout * timeout_scale()
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.01)


def resize(pane, width, height):
    """Resizes the pane and waits until its terminal reports the size: tmux 3.3a sets the
    pty's size a moment after resize-window returns."""
    pane.resize(width, height)

    def size():
        return subprocess.run(["stty", "-F", pane.pane_tty, "size"], capture_output=True,
                              text=True, timeout=10).stdout.split()

    wait_until(lambda: size() == [str(height), str(width)], f"the size {width}x{height}")
