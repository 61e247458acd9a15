"""Bad input, end to end in tmux: command tails of every byte 1-255, at the 127-byte limit
and past it; typed lines of 255 bytes over every byte the keyboard can give; a
distribution folder whose names hold control bytes and blanks, with a FIFO, a directory
and a hidden file among them, installed with the real interpreter; and a target
directory path of 255 characters, and one of 256."""

import os
import shutil
import stat
import sys
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

from fault_support import UNTYPABLE, glyphs, key_for_byte, send_units, tree
from tmux_harness import (
    InstallFolders, PaneTestCase, TmuxPane, bin_path, make_workdir, q, read_bytes, render_screen,
    require_interpreter, without_strings, write_bytes,
)

TAIL_LIMIT = 127
RULE = b"\xcd" * 66
TITLE = "Zorbek TriBBS Bulletin Generator Vesion 1.0 Beta 1"
FIRST_QUESTION = "Do You Have All Them There Files In This Directory (Y/N)? "
FINISHED = "Finished With Install! ENJOY!"
RUN_SHELL = 40  # install's call site of run_shell
# Bytes that read_line never stores: Backspace, Enter and Esc act instead.
EDIT_KEYS = {8, 13, 27}

# Each tail as the argv words after the program's name (they are joined with one blank).
TAILS = [
    ("bytes 1-127, the whole limit", [bytes(range(1, 128))]),
    ("bytes 128-255, one byte past the limit", [bytes(range(128, 256))]),
    ("every byte 1-255, cut to 127", [bytes(range(1, 256))]),
    ("control bytes only", [bytes(range(1, 32)) + b"\x7f"]),
    ("terminal controls kept as data", [b"\x1b[2J\x1b[31m\x1b]0;owned\x07\xc2\x9b2J\x9b"]),
    ("blanks first, past the limit", [b"   " + b"A" * 130]),
    ("two words past the limit", [b"a" * 100, b"b" * 100]),
    ("a tab first, inner and trailing blanks", [b"\tTab  Board  "]),
]

# Runs a program with argv words read from a file, NUL-separated: any byte but NUL.
LAUNCHER = """import os, sys
words = open(sys.argv[1], "rb").read().split(b"\\0")
os.execv(sys.argv[2], [sys.argv[2], *words])
"""


def expected_board(words):
    # Bytes that are no UTF-8 keep their value; U+009B (CSI) written as UTF-8 is a character
    # the code page lacks, which has no transliteration: "?".
    return b" ".join(words).replace(b"\xc2\x9b", b"?")[:TAIL_LIMIT].lstrip(b" ")


def bulletin_after_line_4(board, heading=b"", body=(b"",) * 10):
    lines = [b"@X0E" + board + b" NewsLetter", b"@X0C" + RULE, b"@X0F" + heading,
             b"@X0C" + RULE, *[b"@X0F" + b for b in body], b"@X0C" + RULE,
             b"@X07Zorbek News Generator: Version 1.0", b"@PAUSE@"]
    return b"".join(line + b"\r\n" for line in lines)


def wait_heading_prompt(pane):
    return pane.wait_for(lambda s: s.row_text(1).startswith(TITLE) and
                         s.row_text(6).startswith("1>") and s.cursor_visible and
                         (s.cursor_row, s.cursor_col) == (6, 3), what="the entry screen")


class CommandTailTest(PaneTestCase):
    def run_with_tail(self, words):
        work = make_workdir(self)
        tools = make_workdir(self)
        write_bytes(os.path.join(tools, "launch.py"), LAUNCHER.encode())
        write_bytes(os.path.join(tools, "words"), b"\0".join(words))
        pane = self.open_pane(cwd=work)
        pending = pane.type_command(
            f"clear; python3 {q(os.path.join(tools, 'launch.py'))} "
            f"{q(os.path.join(tools, 'words'))} {q(bin_path('gazetik'))}", unmasked=True)
        screen = wait_heading_prompt(pane)
        pane.send_keys("\r" * 11)
        result = pane.wait_command(pending)
        return work, pane, screen, result

    def test_every_tail_gives_the_entry_screen_and_its_bulletin_line(self):
        for what, words in TAILS:
            with self.subTest(what):
                work, pane, screen, result = self.run_with_tail(words)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.stty_after, result.stty_before)
                self.assertEqual(pane.bel_bytes(), 0, "a byte of the tail rang the bell")
                self.assertEqual(screen.row_text(5).rstrip(), "Enter Heading Of NewsLetter",
                                 screen.render())
                self.assertEqual(os.listdir(work), ["TOWNCRY.BBS"])
                data = read_bytes(os.path.join(work, "TOWNCRY.BBS"))
                head = data.split(b"\r\n", 4)
                self.assertEqual(head[:2] + head[3:4], [b"@CLS@", b"@X01", b"  "])
                self.assertEqual(head[4], bulletin_after_line_4(expected_board(words)))


class TypedLineTest(PaneTestCase):
    """Eleven typed lines in one session: the heading of 255 bytes over every byte the
    keyboard can give but a comma, body line 1 the same inside an unclosed double quote
    (comma included, quote left out), body line 2 the edit keys and an Alt key."""

    STORABLE = [b for b in range(1, 256) if b not in EDIT_KEYS | UNTYPABLE]

    def padded(self, first, leave_out):
        line = bytes([first] + [b for b in self.STORABLE if b != leave_out])
        return (line + b"xyz" * 3)[:255]

    def test_typed_bytes_reach_the_bulletin_and_the_screen_shows_glyphs(self):
        heading = self.padded(ord("A"), ord(","))
        quoted = self.padded(ord('"'), ord('"'))
        self.assertEqual((len(heading), len(quoted)), (255, 255))
        work = make_workdir(self)
        pane = self.open_pane(cwd=work)
        pending = pane.type_command(f"clear; {q(bin_path('gazetik'))} Typing", unmasked=True)
        wait_heading_prompt(pane)
        # 255 bytes and four more, which must be neither stored nor shown.
        send_units(pane, [key_for_byte(b) for b in heading + b"OVER"])
        shown = "1>" + glyphs(heading)
        rows = [shown[i : i + 80] for i in range(0, len(shown), 80)]

        def echoed(s):
            return all(s.row_text(6 + k)[: len(r)] == r for k, r in enumerate(rows)) and \
                (s.cursor_row, s.cursor_col) == (9, len(rows[-1]) + 1)

        pane.wait_for(echoed, what="the echo of the heading")
        pane.send_keys("\r")
        pane.wait_for(lambda s: s.row_text(10).startswith(" 1>") and s.cursor_visible,
                      what="body line 1")
        send_units(pane, [key_for_byte(b) for b in quoted] + [b"\r"])
        pane.wait_for(lambda s: s.row_text(11).startswith(" 2>"), what="body line 2")
        # Esc alone (after its timeout) erases the line; Esc and a letter is Alt+X, an
        # extended key: a 0 byte. Ctrl-H and DEL are Backspace.
        pane.send_keys("abc")
        # The rest of row 11 still shows what was there before.
        pane.wait_for(lambda s: s.row_text(11)[:6] == " 2>abc" and
                      (s.cursor_row, s.cursor_col) == (11, 7), what="abc typed")
        pane.send_keys("\x1b")
        pane.wait_for(lambda s: s.row_text(11)[:6] == " 2>   " and
                      (s.cursor_row, s.cursor_col) == (11, 4),
                      what="the line erased by Esc after its timeout")
        pane.send_keys("def\x1bxghiZZ\x08\x7f\r" + "\r" * 8)
        result = pane.wait_command(pending)
        self.assertEqual(result.status, 0)
        self.assertEqual(result.stty_after, result.stty_before)
        self.assertEqual(pane.bel_bytes(), 0, "a typed byte rang the bell")
        lines = read_bytes(os.path.join(work, "TOWNCRY.BBS")).split(b"\r\n")
        self.assertEqual(len(lines), 22)
        self.assertEqual(lines[6], b"@X0F" + heading)
        self.assertEqual(lines[8], b"@X0F" + quoted[1:])
        self.assertEqual(lines[9], b"@X0Fdef\x00ghi")
        reached = set(heading) | set(quoted[1:])
        self.assertEqual(sorted(set(range(1, 256)) - reached), sorted(EDIT_KEYS | UNTYPABLE))


# ---------------------------------------------------------------------------------------
# INSTALL with the real interpreter

# Names beside the distribution files: blanks, control bytes, terminal controls, bytes
# that are not UTF-8, wildcard characters.
ODD_NAMES = [
    b"with space.txt", b"  two leading blanks", b"trailing blank ", b"tab\there",
    b"new\nline", b"\x01\x02ctrl", b"esc\x1b[31mred\x07bell", b"\x7fdel", b"high\xe9\xff",
    b"c1\xc2\x9b2J", b"star*and?mark", b"semi;colon&amp",
]


@dataclass
class InstallRun:
    status: int = None
    same_modes: bool = None
    screen: object = None
    raw: bytes = b""
    seconds: float = 0.0
    error: str = ""


class InstallWorld(InstallFolders):
    """A copy of dist/ as the current directory and empty drives C and D."""

    def __init__(self):
        super().__init__(os.path.realpath(tempfile.mkdtemp(prefix="gzbad-", dir="/tmp")))

    def env(self):
        return {**self.drives(), "COMSPEC": None}

    def install(self, answers, timeout=40):
        """Runs ./install with the answers typed after its first question."""
        run = InstallRun()
        started = time.monotonic()
        try:
            with TmuxPane(cwd=self.dist, env=self.env()) as pane:
                pending = pane.type_command("clear; ./install", unmasked=True)
                pane.wait_for(lambda s: s.row_text(13).startswith(FIRST_QUESTION),
                              timeout=20, what="the first question")
                pane.send_keys("".join(a + "\r" for a in answers))
                result = pane.wait_command(pending, timeout=timeout)
                run.status = result.status
                run.same_modes = result.stty_after == result.stty_before
                run.screen = pane.capture()
                run.raw = pane.raw_output()
        except AssertionError as error:
            run.error = str(error)
        run.seconds = time.monotonic() - started
        return run

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def odd_folder(world):
    """Adds the odd names, a FIFO, a directory and a hidden file to the dist copy."""
    for n, name in enumerate(ODD_NAMES):
        path = os.path.join(os.fsencode(world.dist), name)
        write_bytes(path, b"file %d: " % n + name + b"\n")
        os.chmod(path, 0o640 if n % 2 else 0o644)
    os.mkfifo(os.path.join(world.dist, "a pipe.fifo"))
    os.mkdir(os.path.join(world.dist, "SUBDIR"))
    write_bytes(os.path.join(world.dist, "SUBDIR", "inside.txt"), b"not copied\n")
    write_bytes(os.path.join(world.dist, ".hidden"), b"not copied\n")


def regular_visible_files(directory):
    out = {}
    for name in os.listdir(os.fsencode(directory)):
        path = os.path.join(os.fsencode(directory), name)
        if not name.startswith(b".") and stat.S_ISREG(os.lstat(path).st_mode):
            out[name] = (os.stat(path).st_mode & 0o777, read_bytes(path))
    return out


# The long-path cases: (what, length of the drive answer). The target directory is the
# answer followed by "\gazetik" (8 characters); make_directory takes 255 at most.
LONG_TARGETS = [("target of 255 characters", 255 - 8), ("target of 256 characters", 256 - 8)]
PARENTS = ("P" * 120, "Q" * 110)


def long_drive_answer(length):
    """D:\\PPP...\\QQQ...\\RRR... of `length` characters."""
    stem = "D:\\" + "\\".join(PARENTS) + "\\"
    return stem + "R" * (length - len(stem))


def make_parents(world, answer):
    """Every directory the answer names, as make_directory creates only the last part."""
    os.makedirs(os.path.join(world.d, *answer[3:].split("\\")))


def install_scenarios():
    def odd(world):
        odd_folder(world)
        before = tree(world.dist)
        return world.install(["Y", "C:", "Y"]), before

    def long_target(length):
        def scenario(world):
            make_parents(world, long_drive_answer(length))
            before = tree(world.dist)
            return world.install(["Y", long_drive_answer(length), "Y"]), before
        return scenario

    scenarios = {"odd names": odd}
    for what, length in LONG_TARGETS:
        scenarios[what] = long_target(length)
    return scenarios


def run_scenarios(scenarios):
    def one(item):
        name, scenario = item
        world = InstallWorld()
        run, before = scenario(world)
        return name, (world, run, before)

    with ThreadPoolExecutor(len(scenarios)) as pool:
        return dict(pool.map(one, scenarios.items()))


class InstallBadInputTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_interpreter()
        cls.runs = run_scenarios(install_scenarios())
        for name, (_world, run, _before) in cls.runs.items():
            print(f"\n[bad input] install, {name}: status {run.status}, {run.seconds:.1f} s",
                  file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        for world, _run, _before in cls.runs.values():
            world.remove()

    def get(self, name):
        world, run, before = self.runs[name]
        self.assertEqual(run.error, "", f"{name}: the run did not end")
        self.assertTrue(run.same_modes, f"{name}: terminal modes changed")
        return world, run, before

    def test_odd_names_are_copied_and_the_fifo_is_skipped(self):
        world, run, before = self.get("odd names")
        self.assertEqual(run.status, 0, render_screen(run.screen))
        self.assertEqual(run.screen.row_text(1).rstrip(), FINISHED, render_screen(run.screen))
        # Everything in the folder is as it was; the batch file is gone from it.
        self.assertEqual(tree(world.dist), before)
        expected = regular_visible_files(world.dist)
        target = os.path.join(world.c, "GAZETIK")
        copied = regular_visible_files(target)
        self.assertEqual(sorted(copied), sorted(list(expected) + [b"INSTALL.BAT"]))
        for name, (mode, data) in expected.items():
            self.assertEqual(copied[name], (mode, data), name)
        # Names were shown with their control bytes as "?": none drove the terminal.
        self.assertIn(b"esc?[31mred?bell", run.raw)
        self.assertIn(b"c1?2J", run.raw)
        self.assertNotIn(b"\x1b[31mred", run.raw)
        self.assertNotIn(b"\x07", without_strings(run.raw))

    def test_target_of_255_characters_installs(self):
        world, run, before = self.get("target of 255 characters")
        self.assertEqual(run.status, 0, render_screen(run.screen))
        self.assertEqual(run.screen.row_text(1).rstrip(), FINISHED, render_screen(run.screen))
        answer = long_drive_answer(255 - 8)
        target = os.path.join(world.d, *answer[3:].split("\\"), "GAZETIK")
        self.assertEqual(len(answer + "\\gazetik"), 255)
        copied = regular_visible_files(target)
        for name, entry in regular_visible_files(world.dist).items():
            self.assertEqual(copied.get(name), entry, name)
        self.assertEqual(tree(world.dist), before)

    def test_target_past_255_characters_ends_in_a_run_time_error(self):
        # make_directory takes the first 255 characters ("...\\GAZETI"); the batch file
        # names the whole path, so COPY finds no such directory and its status (76, path
        # not found) becomes the run-time error at the run_shell call.
        world, run, _before = self.get("target of 256 characters")
        self.assertEqual(run.status, 76, render_screen(run.screen))
        report = f"Error 76 at pgm-ctr: {RUN_SHELL}"
        found = run.screen.find(report)
        self.assertTrue(found and found[1] == 1, render_screen(run.screen))
        self.assertNotIn(FINISHED, run.screen.text())
        copied = [p for p, entry in tree(world.d).items() if entry != "dir"]
        self.assertEqual(copied, [])

if __name__ == "__main__":
    unittest.main()
