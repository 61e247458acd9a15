"""Smoke tests in a real xterm under Xvfb, a second emulator beside tmux: the screens in
their colours (read from a screenshot, on a light-themed xterm, so a background that was
not sent would show white) and the modes the run changes given back as xterm had them,
with Alt-sends-ESC (mode 1036) on and off."""

import os
import shutil
import tempfile
import unittest

from tmux_harness import bin_path
from xterm_window import XtermWindow, tools_missing

BLACK, LIGHT_GREEN, LIGHT_CYAN = (0, 0, 0), (0, 255, 0), (0, 255, 255)
LIGHT_RED, YELLOW = (255, 0, 0), (255, 255, 0)
SET, RESET = 1, 2  # DECRPM states

MISSING = tools_missing()
if MISSING and os.environ.get("CI"):
    raise RuntimeError(f"CI must have {', '.join(MISSING)} (Debian xvfb, xterm, x11-apps, "
                       "imagemagick, xdotool)")


def row_colours(xterm_pixels, row, first, last):
    colours = set()
    for column in range(first, last + 1):
        colours |= XtermWindow.cell_colours(xterm_pixels, row, column)
    return colours


@unittest.skipIf(MISSING, f"missing {', '.join(MISSING)}")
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
                pixels = xterm.screenshot()
                for row in range(1, 8):
                    self.assert_row_in(pixels, row, LIGHT_GREEN)
                for row in range(8, 19):
                    self.assert_row_in(pixels, row, LIGHT_CYAN)
                for row in range(20, 26):
                    self.assertEqual(row_colours(pixels, row, 1, 80), {BLACK}, f"row {row}")

    def test_entry_screen_with_a_few_answers(self):
        work = tempfile.mkdtemp(prefix="gzx-work-")
        self.addCleanup(shutil.rmtree, work, True)
        command = f"{bin_path('gazetik')} 'Test Board'"
        with XtermWindow(command, meta_sends_escape=True, cwd=work,
                         env={"GAZETIK_DRIVE_C": work}) as xterm:
            xterm.wait_for(lambda: YELLOW in row_colours(xterm.screenshot(), 6, 1, 2),
                           "the heading prompt")
            xterm.type("Town news\rFirst line\r")
            xterm.wait_for(lambda: YELLOW in row_colours(xterm.screenshot(), 10, 4, 13),
                           "the first body line")
            pixels = xterm.screenshot()
            self.assert_row_in(pixels, 9, LIGHT_RED, 4, 68)
            self.assertEqual(row_colours(pixels, 6, 3, 11), {YELLOW, BLACK})
            self.assertEqual(row_colours(pixels, 2, 1, 80), {BLACK})  # a blank grid row
            xterm.key("ctrl+c")
            self.assertEqual(xterm.wait_finished(), 0)
            self.assert_modes_given_back(xterm, True)
        self.assertFalse(os.path.exists(os.path.join(work, "TOWNCRY.BBS")))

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


if __name__ == "__main__":
    unittest.main()
