"""Real terminal emulators under Xvfb beside the tmux harness: xterm, rxvt-unicode, st,
mlterm, and GNU screen (whose terminfo entry lacks back-colour erase) and tmux inside xterm,
in light profiles, where a background that was not sent shows white, and mlterm in a dark
one too. From screenshots: the screens in their colours while the program runs, a visible
cursor at the prompts, and after the end what the program drew kept, the rows from the
shell's cursor down in the terminal's own colours and the shell's prompt on a new line, and
the cursor in its own colour again (the profile's, or one set before the run); the modes the
run changes given back as xterm had them, with Alt-sends-ESC (mode 1036) on and off. The
windows run side by side, one X server each."""

import os
import shutil
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

from tmux_harness import bin_path
from xterm_window import TERMINALS, XtermWindow, tools_missing

BLACK, WHITE, LIGHT_GREEN, LIGHT_CYAN = (0, 0, 0), (255, 255, 255), (0, 255, 0), (0, 255, 255)
LIGHT_RED, YELLOW = (255, 0, 0), (255, 255, 0)
SET, RESET = 1, 2  # DECRPM states

MISSING = {terminal: tools_missing(terminal) for terminal in TERMINALS}
if any(MISSING.values()) and os.environ.get("CI"):
    raise RuntimeError(f"CI must have {sorted({t for m in MISSING.values() for t in m})} "
                       "(Debian xvfb, xterm, x11-apps, imagemagick, xdotool, rxvt-unicode, "
                       "stterm, screen, tmux, mlterm, fonts-dejavu-core)")
# The profiles each terminal runs in: rxvt-unicode's own is the light one; st takes its
# light colours by escapes.
PROFILES = {"xterm": ("light",), "urxvt": ("native",), "st": ("light",), "screen": ("light",),
            "tmux": ("light",), "mlterm": ("light", "dark")}
# A profile's text colour and background.
PROFILE_COLOURS = {"light": (BLACK, WHITE), "native": (BLACK, WHITE), "dark": (WHITE, BLACK)}
# The cursor's colour in those profiles where it is not the text colour: st's own light grey
# (mlterm takes no OSC 12 at all: its cursor stays in the text colour); and the run's, which
# must not outlast it.
OWN_CURSOR = {"st": (204, 204, 204)}
RUN_CURSOR = (170, 170, 170)


def row_colours(pixels, row, first, last):
    colours = set()
    for column in range(first, last + 1):
        colours |= pixels.colours(row, column)
    return colours


class Findings:
    """What one window showed wrongly; checks made on a worker thread, reported after."""

    def __init__(self, window):
        self.window = window
        self.found = []

    def expect(self, holds, message):
        if not holds:
            self.found.append(message)

    def backgrounds(self, pixels, rows, colour, what, skip=()):
        for row in rows:
            wrong = [column for column in range(1, 81) if (row, column) not in skip
                     and pixels.background(row, column) != colour]
            self.expect(not wrong, f"{what}: row {row} not {colour} at columns {wrong[:8]}...")

    def cursor_shown(self, pixels, row, column, background):
        colours = pixels.colours(row, column)
        self.expect(colours - {background}, f"no cursor at row {row}, column {column}: "
                    f"the cell is only {background}")

    def report(self):
        if not self.found:
            return ""
        return "\n".join(self.found) + "\n" + self.window.describe()


def wait_colour(window, row, first, last, colour, what):
    window.wait_for(lambda: colour in row_colours(window.screenshot(), row, first, last), what)


def entry_screen_break(terminal, profile, work, cursor_colour=None):
    """The entry screen in `terminal`: two answers, then Ctrl-C at " 2>". `cursor_colour`:
    (name, pixel) of a colour the user set the cursor to before."""
    command = f"{bin_path('gazetik')} 'Test Board'"
    text, paper = PROFILE_COLOURS[profile]
    with XtermWindow(command, meta_sends_escape=True, cwd=work, env={"GAZETIK_DRIVE_C": work},
                     terminal=terminal, profile=profile,
                     cursor_colour=cursor_colour and cursor_colour[0]) as window:
        findings = Findings(window)
        wait_colour(window, 6, 1, 2, YELLOW, "the heading prompt")
        window.type("Town news\rFirst line\r")
        wait_colour(window, 11, 1, 3, YELLOW, "the second body prompt")
        before = window.screenshot()
        # The whole grid in black, blanks too (a terminal without bce paints them white).
        findings.backgrounds(before, range(1, 26), BLACK, "running", skip={(11, 4)})
        findings.expect(LIGHT_RED in row_colours(before, 9, 4, 68), "row 9: no light red rule")
        findings.expect(YELLOW in row_colours(before, 6, 3, 11), "row 6: the heading not yellow")
        findings.cursor_shown(before, 11, 4, BLACK)
        window.key("ctrl+c")
        findings.expect(window.wait_finished() == 0, "exit status not 0")
        after = window.wait_prompt()
        # What the program drew stays; the shell's prompt begins the next row, which and
        # every row below it are in the terminal's own colours.
        findings.backgrounds(after, range(1, 12), BLACK, "after the end")
        findings.expect(LIGHT_RED in row_colours(after, 9, 4, 68), "after: row 9 lost its rule")
        findings.backgrounds(after, range(12, 26), paper, "after the end", skip={(12, 3)})
        findings.expect(text in after.colours(12, 1), "the shell's $ not at row 12, column 1")
        findings.cursor_shown(after, 12, 3, paper)
        # The cursor's colour for the run given back as it was: the profile's or the user's.
        cursor = after.colours(12, 3)
        own = cursor_colour[1] if cursor_colour else OWN_CURSOR.get(terminal, text)
        findings.expect(own in cursor and RUN_CURSOR not in cursor,
                        f"the cursor's own colour not given back: {sorted(cursor)}")
        if terminal == "xterm":
            findings.expect(window.modes("after") == window.modes("before") ==
                            {1036: SET, 7: SET}, "xterm's modes not given back")
        return findings.report()


def entry_screen_break_after_the_cursor_was_set_blue(terminal, profile, work):
    """The cursor's colour given back is the one set before, not the profile's default."""
    return entry_screen_break(terminal, profile, work, cursor_colour=("blue", (0, 0, 255)))


def editor_typed_and_broken(terminal, profile, work):
    """gzedit on a new bulletin: a heading typed, then Ctrl-C, which saves nothing. While it
    runs, the whole grid black and the frame in its colours, the cursor after the typing;
    after the end, the screen kept above the key help's row and the prompt below it."""
    command = f"{bin_path('gzedit')} -n 'Test Board'"
    text, paper = PROFILE_COLOURS[profile]
    with XtermWindow(command, cwd=work, terminal=terminal, profile=profile) as window:
        findings = Findings(window)
        wait_colour(window, 6, 1, 2, YELLOW, "the heading's line")
        window.type("Town news")
        wait_colour(window, 6, 3, 11, YELLOW, "the typed heading")
        before = window.screenshot()
        findings.backgrounds(before, range(1, 26), BLACK, "running", skip={(6, 12)})
        findings.expect(LIGHT_RED in row_colours(before, 9, 4, 68), "row 9: no light red rule")
        findings.expect(WHITE in row_colours(before, 1, 1, 20), "row 1: the name not white")
        findings.cursor_shown(before, 6, 12, BLACK)
        window.key("ctrl+c")
        findings.expect(window.wait_finished() == 0, "exit status not 0")
        after = window.wait_prompt()
        findings.backgrounds(after, range(1, 24), BLACK, "after the end")
        findings.expect(YELLOW in row_colours(after, 6, 3, 11), "after: the heading lost")
        findings.backgrounds(after, range(24, 26), paper, "after the end", skip={(24, 3)})
        findings.expect(text in after.colours(24, 1), "the shell's $ not at row 24, column 1")
        findings.cursor_shown(after, 24, 3, paper)
        return findings.report()


def install_missing_files_ending(terminal, profile, work):
    """install answered N: the note on a cleared screen; the shell's cursor after it must
    be the terminal's own, not red from the erase under the note."""
    dist = os.path.join(work, "dist")
    shutil.copytree(os.path.dirname(bin_path("install")), dist)
    with XtermWindow("./install", cwd=dist, env={"GAZETIK_DRIVE_C": work},
                     terminal=terminal, profile=profile) as window:
        findings = Findings(window)
        wait_colour(window, 13, 1, 58, LIGHT_RED, "the first question")
        window.type("N\r")
        findings.expect(window.wait_finished() == 0, "exit status not 0")
        after = window.wait_prompt()
        findings.expect(LIGHT_GREEN in row_colours(after, 3, 1, 40), "row 3: no e-mail line")
        findings.backgrounds(after, range(4, 26), WHITE, "after the end", skip={(4, 3)})
        findings.cursor_shown(after, 4, 3, WHITE)
        findings.expect(LIGHT_RED not in after.colours(4, 3), "the shell's cursor is red")
        return findings.report()


@unittest.skipIf(MISSING["xterm"], f"missing {', '.join(MISSING['xterm'])}")
class XtermTest(unittest.TestCase):
    def assert_modes_given_back(self, xterm, meta_sends_escape):
        before, after = xterm.modes("before"), xterm.modes("after")
        self.assertEqual(before, {1036: SET if meta_sends_escape else RESET, 7: SET})
        self.assertEqual(after, before)

    def assert_row_in(self, pixels, row, colour, first=1, last=80):
        """The row's glyphs in `colour` on black, and nothing else."""
        self.assertEqual(row_colours(pixels, row, first, last), {colour, BLACK}, f"row {row}")

    def test_information_screen_with_alt_sending_escape_on_and_off(self):
        for meta in (False, True):
            with self.subTest(metaSendsEscape=meta), \
                    XtermWindow(f"{bin_path('gazetik')} INFO", meta_sends_escape=meta) as xterm:
                self.assertEqual(xterm.wait_finished(), 0)
                self.assert_modes_given_back(xterm, meta)
                pixels = xterm.wait_prompt()
                for row in range(1, 8):
                    self.assert_row_in(pixels, row, LIGHT_GREEN)
                for row in range(8, 19):
                    self.assert_row_in(pixels, row, LIGHT_CYAN)
                # The rows from the shell's cursor down are the terminal's again.
                for row in range(20, 26):
                    self.assertEqual(row_colours(pixels, row, 1, 80), {WHITE}, f"row {row}")

    def test_install_to_its_first_question(self):
        work = tempfile.mkdtemp(prefix="gzx-dist-")
        self.addCleanup(shutil.rmtree, work, True)
        dist = os.path.join(work, "dist")
        shutil.copytree(os.path.dirname(bin_path("install")), dist)
        with XtermWindow("./install", cwd=dist, env={"GAZETIK_DRIVE_C": work}) as xterm:
            xterm.wait_for(lambda: LIGHT_RED in row_colours(xterm.screenshot(), 13, 1, 58),
                           "the first question", timeout=30)
            pixels = xterm.screenshot()
            for row in range(6, 10):
                self.assert_row_in(pixels, row, LIGHT_CYAN, 1, 11)
            self.assert_row_in(pixels, 13, LIGHT_RED, 1, 58)
            xterm.key("ctrl+c")
            self.assertEqual(xterm.wait_finished(), 0)
            self.assert_modes_given_back(xterm, False)


class TerminalMatrixTest(unittest.TestCase):
    """The same runs in every emulator, side by side."""

    maxDiff = None

    def test_every_terminal_while_running_and_after_the_end(self):
        cases = [(terminal, profile, scenario) for terminal in TERMINALS
                 if not MISSING[terminal] for profile in PROFILES[terminal]
                 for scenario in (entry_screen_break, editor_typed_and_broken)]
        cases.append(("xterm", "light", install_missing_files_ending))
        cases.append(("xterm", "light", entry_screen_break_after_the_cursor_was_set_blue))
        if MISSING["xterm"]:
            self.skipTest(f"missing {', '.join(MISSING['xterm'])}")

        def run(case):
            terminal, profile, scenario = case
            work = tempfile.mkdtemp(prefix="gzx-work-")
            try:
                return (scenario(terminal, profile, work),
                        os.path.exists(os.path.join(work, "TOWNCRY.BBS")))
            finally:
                shutil.rmtree(work, ignore_errors=True)

        with ThreadPoolExecutor(len(cases)) as pool:
            results = list(pool.map(run, cases))
        for (terminal, profile, scenario), (report, bulletin_written) in zip(cases, results):
            with self.subTest(terminal=terminal, profile=profile, run=scenario.__name__):
                self.assertEqual(report, "")
                self.assertFalse(bulletin_written)
        for terminal, missing in MISSING.items():
            if missing:
                with self.subTest(terminal=terminal):
                    self.skipTest(f"missing {', '.join(missing)}")


if __name__ == "__main__":
    unittest.main()
