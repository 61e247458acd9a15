"""gazetik's newsletter entry screen, end to end in tmux: what the operator sees while
typing the eleven lines, what each typed line gives the bulletin, and the ways out while
a prompt waits (Ctrl-C, a terminal that goes away). Also measures what the echo costs on
the wire."""

import os
import shutil
import sys
import unittest

from tmux_harness import (
    PaneTestCase, TmuxPane, assert_row, bin_path, make_workdir, q, read_bytes, snapshot,
    wait_gone, write_bytes,
)

BOARD = "Test Board"
TITLE = "Zorbek TriBBS Bulletin Generator Vesion 1.0 Beta 1"
RULE = "\u2550"  # the glyph of code 205
BODY_PROMPTS = [f"{n:2}>" for n in range(1, 11)]
PROMPT_ROWS = [6] + list(range(10, 20))  # heading, then body lines 1-10
PROMPTS = ["1>"] + BODY_PROMPTS
WHITE, YELLOW, LIGHT_RED, BLACK = 15, 14, 12, 0
OLD_BULLETIN = b"@CLS@\r\nlast week's news\r\n"


def start_gazetik(pane, board=BOARD, typeahead=b"", unmasked=False):
    """Runs gazetik after `clear`, so its grid starts on terminal row 1."""
    return pane.type_command(f"clear; {q(bin_path('gazetik'))} {q(board)}",
                             unmasked=unmasked, typeahead=typeahead)


def wait_for_prompt(pane, index, typed=""):
    """Waits until prompt `index` (0 = heading) shows with `typed` echoed and the cursor
    behind it."""
    row, text = PROMPT_ROWS[index], PROMPTS[index] + typed

    def ready(s):
        return (s.row_text(row).rstrip() == text.rstrip() and s.cursor_visible
                and (s.cursor_row, s.cursor_col) == (row, len(text) + 1))

    return pane.wait_for(ready, what=f"prompt {PROMPTS[index]!r} with {typed!r}")


def type_lines(pane, lines):
    pane.send_keys("".join(line + "\r" for line in lines))


def bulletin_texts(path):
    """(heading, [body lines]) as the bulletin holds them, display codes taken off."""
    lines = read_bytes(path).split(b"\r\n")
    return lines[6][4:], [line[4:] for line in lines[8:18]]


class FinishedScreenTest(unittest.TestCase):
    """One session of eleven typed lines; each test looks at one side of it."""

    TYPED = [
        "Town news for June",
        "Apples, pears and plums",  # shows whole, gives only "Apples"
        "\x01 smile\tand a tab",  # Ctrl-A and Tab are stored and shown as glyphs
        "caf\u00e9 au lait",  # UTF-8 from the terminal, code page 437 in the file
        "",
        "Line five",
        "  two leading blanks",
        "Line seven",
        "Line eight",
        "Line nine",
        "The last line",
    ]
    SHOWN = [t.replace("\x01", "\u263a").replace("\t", "\u25cb") for t in TYPED]

    @classmethod
    def setUpClass(cls):
        cls.work = make_workdir()
        cls.pane = TmuxPane(cwd=cls.work, env={"GAZETIK_DRIVE_C": cls.work}).start()
        try:
            pending = start_gazetik(cls.pane)
            cls.at_first_prompt = wait_for_prompt(cls.pane, 0)
            type_lines(cls.pane, cls.TYPED[:5])
            cls.at_fifth_body_line = wait_for_prompt(cls.pane, 5)
            type_lines(cls.pane, cls.TYPED[5:])
            cls.result = cls.pane.wait_command(pending)
            cls.finished = cls.pane.capture()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.pane.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def fields(self):
        return bulletin_texts(os.path.join(self.work, "TOWNCRY.BBS"))

    def test_finished_screen_is_the_row_table(self):
        s = self.finished
        self.assertEqual(self.result.status, 0)
        fixed = {1: (TITLE, WHITE), 3: (RULE * 47, WHITE),
                 5: ("Enter Heading Of NewsLetter", WHITE),
                 8: ("Enter Body Of NewsLetter", WHITE), 9: ("   " + RULE * 65, LIGHT_RED)}
        typed = {row: (PROMPTS[i] + self.SHOWN[i], YELLOW) for i, row in enumerate(PROMPT_ROWS)}
        for row in range(1, 20):
            text, fg = {**fixed, **typed}.get(row, ("", None))
            with self.subTest(row=row):
                if text:
                    assert_row(s, row, text, fg=fg, bg=BLACK, ink_only=True)
                else:
                    assert_row(s, row, "")
        # The cursor was left at the start of row 20, where the shell's prompt now stands.
        assert_row(s, 20, "$ ")
        for row in range(21, 26):
            assert_row(s, row, "")

    def test_cursor_shows_at_the_prompt_while_typing(self):
        for screen, row, col in [(self.at_first_prompt, 6, 3), (self.at_fifth_body_line, 14, 4)]:
            with self.subTest(row=row):
                self.assertTrue(screen.cursor_visible)
                self.assertEqual((screen.cursor_row, screen.cursor_col), (row, col))

    def test_line_with_a_comma_shows_whole_but_gives_its_first_item(self):
        assert_row(self.finished, 10, " 1>Apples, pears and plums", fg=YELLOW, ink_only=True)
        heading, body = self.fields()
        self.assertEqual(heading, b"Town news for June")
        self.assertEqual(body[0], b"Apples")

    def test_control_keys_show_as_glyphs_and_are_stored(self):
        assert_row(self.finished, 11, " 2>\u263a smile\u25cband a tab", fg=YELLOW, ink_only=True)
        self.assertEqual(self.fields()[1][1], b"\x01 smile\tand a tab")

    def test_utf8_letter_shows_as_typed_and_gives_its_code_page_byte(self):
        assert_row(self.finished, 12, " 3>caf\u00e9 au lait", fg=YELLOW, ink_only=True)
        self.assertEqual(self.fields()[1][2], b"caf\x82 au lait")

    def test_every_line_reaches_the_bulletin_in_order(self):
        heading, body = self.fields()
        self.assertEqual(body[3:], [b"", b"Line five", b"two leading blanks", b"Line seven",
                                    b"Line eight", b"Line nine", b"The last line"])


class TypeAheadTest(PaneTestCase):
    def test_keys_typed_before_the_screen_appears_become_the_heading(self):
        work = make_workdir(self)
        pane = self.open_pane(cwd=work)
        # Sent with the command line itself: queued before gazetik has even started.
        pending = start_gazetik(pane, typeahead="Early bird")
        wait_for_prompt(pane, 0, "Early bird")
        type_lines(pane, ["", *[f"body {n}" for n in range(1, 11)]])
        self.assertEqual(pane.wait_command(pending).status, 0)
        heading, body = bulletin_texts(os.path.join(work, "TOWNCRY.BBS"))
        self.assertEqual(heading, b"Early bird")
        self.assertEqual(body[9], b"body 10")


class LeavingAtAPromptTest(PaneTestCase):
    # (what, lines typed before, text typed at the waiting prompt, TOWNCRY.BBS before)
    CASES = [
        ("first prompt", [], "Half a head", None),
        ("middle prompt", ["Heading", "b1", "b2", "b3", "b4"], "part of b5", OLD_BULLETIN),
        ("last prompt", ["Heading"] + [f"b{n}" for n in range(1, 10)], "almost", OLD_BULLETIN),
    ]

    def prepare(self, old_file):
        work = make_workdir(self)
        if old_file is not None:
            write_bytes(os.path.join(work, "TOWNCRY.BBS"), old_file)
        return work, snapshot(work)

    def wait_at(self, pane, before, partial):
        # Keys sent before gazetik's raw mode would be cooked: Enter would arrive as LF.
        wait_for_prompt(pane, 0)
        if before:
            type_lines(pane, before)
        pane.send_keys(partial)
        return wait_for_prompt(pane, len(before), partial)

    def test_ctrl_c_ends_quietly_and_restores_the_terminal(self):
        for what, before, partial, old_file in self.CASES:
            with self.subTest(what):
                work, files = self.prepare(old_file)
                pane = self.open_pane(cwd=work)
                pending = start_gazetik(pane, unmasked=True)
                waiting = self.wait_at(pane, before, partial)
                pane.send_key("C-c")
                result = pane.wait_command(pending)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.stty_after, result.stty_before)
                state = pane.terminal_state()
                self.assertEqual((state["scroll_top"], state["scroll_bottom"]), (1, 25))
                self.assertTrue(state["wrap"])
                self.assertTrue(state["cursor_visible"])
                # No message: the screen is as it was, with the shell's prompt on a new
                # line below the prompt's row, as the DOS shell began its prompt.
                after = pane.capture()
                expected = waiting.lines()
                row = waiting.cursor_row + 1
                expected[row - 1] = "$ " + expected[row - 1][2:]
                self.assertEqual(after.lines(), expected, after.render())
                self.assertEqual(snapshot(work), files)

    def test_terminal_going_away_ends_the_program_at_once(self):
        for what, before, partial, old_file in self.CASES[::2]:
            with self.subTest(what):
                work, files = self.prepare(old_file)
                # A sanitizer build's leak check at exit can deadlock with the hang-up's
                # SIGHUP/SIGCONT to the orphaned group; the release build has no such check.
                pane = self.open_pane(cwd=work, env={"ASAN_OPTIONS": "detect_leaks=0"})
                start_gazetik(pane)
                self.wait_at(pane, before, partial)
                pid = pane.wait_process("gazetik")
                pane.hangup()
                wait_gone(pid, timeout=1.0)
                self.assertEqual(snapshot(work), files)


class EchoCostTest(PaneTestCase):
    """Bytes on the wire for typing at the end of the line and for Backspace."""

    KEYS = "abcdefghijkl"

    def test_bytes_per_key(self):
        pane = self.open_pane(cwd=make_workdir(self))
        pending = start_gazetik(pane)
        wait_for_prompt(pane, 0)
        typed, costs = "", []
        for key in self.KEYS:
            mark = pane.raw_mark()
            pane.send_keys(key)
            typed += key
            wait_for_prompt(pane, 0, typed)
            costs.append(pane.raw_settled(mark))
        erases = []
        for _ in self.KEYS:
            mark = pane.raw_mark()
            pane.send_key("BSpace")
            typed = typed[:-1]
            wait_for_prompt(pane, 0, typed)
            erases.append(pane.raw_settled(mark))
        pane.send_key("C-c")
        pane.wait_command(pending)
        key_bytes = sum(map(len, costs)) / len(costs)
        erase_bytes = sum(map(len, erases)) / len(erases)
        print(f"\n[figure] echo of an ASCII key at the end of the line: {key_bytes:g} byte(s) a "
              f"key; Backspace: {erase_bytes:g} byte(s) a key (each of {len(costs)} keys: "
              f"{sorted(set(map(len, costs)))} / {sorted(set(map(len, erases)))}; Backspace "
              f"sends {erases[0]!r})", file=sys.stderr)
        self.assertEqual(costs, [k.encode() for k in self.KEYS])
        self.assertLessEqual(max(map(len, erases)), 4, erases)


if __name__ == "__main__":
    unittest.main()
