"""A terminal on a slow link, on a bare pseudo-terminal: answers cut by a pause, or coming
after the program has stopped waiting for them, are answers all the same. None becomes a
key, and none is left for the shell when the program ends; keys typed around them keep
their order."""

import os
import re
import shutil
import unittest

from pty_terminal import CURSOR_AT_LAST_ROW, PtyTerminal, plain_environment
from test_installer import World
from tmux_harness import bin_path, make_workdir, read_bytes, write_bytes

# What a terminal answers to the start-up queries: wrap on, Alt sends ESC off, the cursor.
START_ANSWERS = b"\x1b[?7;1$y\x1b[?1036;2$y" + CURSOR_AT_LAST_ROW
HEADING_PROMPT = b"Enter Heading Of NewsLetter"
CURSOR_SHOWN = b"\x1b[?25h"


def cut(answers, at, pause):
    return [(0, answers[:at]), (pause, answers[at:])]


def heading_of(path):
    return read_bytes(path).split(b"\r\n")[6][4:]


class CutAnswersTest(unittest.TestCase):
    # Where a slow link may cut the answers: inside a mode answer, inside the cursor's,
    # right after an ESC.
    CUTS = [("inside the second mode answer", START_ANSWERS.index(b"36;2$y")),
            ("inside the cursor answer", START_ANSWERS.index(b";1R")),
            ("after an ESC", START_ANSWERS.rindex(b"\x1b") + 1)]

    def test_answers_cut_by_150_ms_are_not_typed(self):
        work = make_workdir(self)
        bulletin = os.path.join(work, "TOWNCRY.BBS")
        env = plain_environment(GAZETIK_DRIVE_C=work)
        for name, at in self.CUTS:
            with self.subTest(cut=name), PtyTerminal(
                    [bin_path("gazetik"), "Test Board"], cwd=work, env=env,
                    answer=cut(START_ANSWERS, at, 0.15)) as term:
                term.wait_for(lambda t: HEADING_PROMPT in t.output and
                              t.output.endswith(CURSOR_SHOWN), "the heading prompt")
                term.wait_for(lambda t: not t.due, "the rest of the answers")
                term.send(b"Hello\r" + b"\r" * 10)
                self.assertEqual(term.wait_exit(), 0)
                self.assertEqual(heading_of(bulletin), b"Hello")
                os.remove(bulletin)

    def test_the_viewer_waits_at_its_pause_for_a_key(self):
        work = make_workdir(self)
        display = os.path.join(work, "PAUSE.BBS")
        write_bytes(display, b"@X0Fbefore\r\n@PAUSE@after\r\n")
        with PtyTerminal([bin_path("gzview"), display],
                         answer=cut(START_ANSWERS, self.CUTS[0][1], 0.15)) as term:
            term.wait_for(lambda t: b"Press a key" in t.output, "the pause prompt")
            term.wait_for(lambda t: not t.due, "the rest of the answers")
            with self.assertRaises(AssertionError):
                term.wait_for(lambda t: t.proc.poll() is not None, "an end", timeout=0.5)
            term.send(b" ")
            self.assertEqual(term.wait_exit(), 0)
            self.assertIn(b"after", bytes(term.output))


class LateAnswersTest(unittest.TestCase):
    def test_answers_600_ms_late_to_a_program_that_reads_no_key_are_dropped(self):
        for args in ([], ["INFO"]):
            with self.subTest(args=args), PtyTerminal(
                    [bin_path("gazetik"), *args], answer=[(0.6, START_ANSWERS)]) as term:
                self.assertEqual(term.wait_exit(), 0)
                self.assertEqual(term.modes(), term.modes_before)
                term.deliver_rest()
                self.assertEqual(term.unread_input(), b"")

    def test_keys_before_and_after_the_answers_in_one_write_keep_their_order(self):
        with PtyTerminal([bin_path("gazetik"), "INFO"],
                         answer=b"ab" + START_ANSWERS + b"cd") as term:
            self.assertEqual(term.wait_exit(), 0)
            self.assertEqual(term.unread_input(), b"abcd")

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_reads_end_where_the_answers_end(self):
        # Keys typed right after the shortest cursor answer, in the same write: the program
        # reads the answers in a few reads and not one byte past them, so the keys stay in
        # the terminal unread (nothing is given back).
        answers = b"\x1b[?7;1$y\x1b[?1036;2$y\x1b[1;1R"
        trace = os.path.join(make_workdir(self), "trace")
        argv = ["strace", "-qq", "-e", "trace=openat,read,ioctl", "-o", trace,
                bin_path("gazetik"), "INFO"]
        with PtyTerminal(argv, env=plain_environment(ASAN_OPTIONS="detect_leaks=0"),
                         answer=answers + b"ls\r") as term:
            self.assertEqual(term.wait_exit(), 0)
            self.assertEqual(term.unread_input(), b"ls\r")
        calls = read_bytes(trace).decode(errors="replace")
        opened = re.search(r'openat\(AT_FDCWD, "/dev/tty", .*\) = (\d+)', calls)
        tty = opened.group(1)
        # From the terminal's open on: a file read before it may have had the same number.
        reads = [int(size) for fd, size in re.findall(r'^read\((\d+), .*\) += (\d+)$',
                                                      calls[opened.end():], re.MULTILINE)
                 if fd == tty]
        self.assertEqual(sum(reads), len(answers), calls)
        self.assertLess(len(reads), len(answers) // 2, calls)
        self.assertNotIn("TIOCSTI", calls)

    def test_installs_cursor_query_after_the_interpreter_answered_late(self):
        # The answer comes 600 ms late, then the user types ls for the shell.
        world = World()
        self.addCleanup(world.remove)
        env = plain_environment(**world.env())
        with PtyTerminal([os.path.join(world.dist, "install")], cwd=world.dist, env=env,
                         later_answers=[[(0.6, b"\x1b[24;1R"), (0.7, b"ls")]]) as term:
            for question, answer in ((b"(Y/N)?", b"Y\r"), (b"Etc..)?", b"C:\r"),
                                     (b"Continue (Y/N)?", b"Y\r")):
                seen = term.output.count(question)
                term.wait_for(lambda t: t.output.count(question) > seen, repr(question),
                              timeout=15)
                term.send(answer)
            self.assertEqual(term.wait_exit(timeout=15), 0)
            self.assertEqual(term.queries_seen, 2)
            term.deliver_rest()
            self.assertEqual(term.unread_input(), b"ls")


MODE_SETTING = re.compile(rb"\x1b\[\?([\d;]+)([hl])")


def last_modes(output):
    """The states of wrap (7) and Alt sends ESC (1036) that the output leaves behind."""
    state = {}
    for numbers, action in MODE_SETTING.findall(output):
        for number in numbers.split(b";"):
            state[int(number)] = action == b"h"
    return state.get(7), state.get(1036)


class ModesGivenBackTest(unittest.TestCase):
    """The modes a terminal reported at start are what the end leaves, however the answers
    came; a mode not reported is left as terminals have it by default."""

    CASES = [
        ("wrap off", b"\x1b[?7;2$y\x1b[?1036;2$y", (False, False)),
        ("alt sends esc on", b"\x1b[?7;1$y\x1b[?1036;1$y", (True, True)),
        ("both, permanently", b"\x1b[?7;4$y\x1b[?1036;3$y", (False, True)),
        ("not recognized", b"\x1b[?7;0$y\x1b[?1036;0$y", (True, False)),
        ("no mode answers", b"", (True, False)),
    ]

    def test_the_reported_modes_come_back_exactly(self):
        for name, modes, expected in self.CASES:
            for late in (0, 0.6):
                answer = [(late, modes + CURSOR_AT_LAST_ROW)]
                with self.subTest(modes=name, late=late), PtyTerminal(
                        [bin_path("gazetik"), "INFO"], answer=answer) as term:
                    self.assertEqual(term.wait_exit(), 0)
                    self.assertEqual(last_modes(bytes(term.output)), expected)
                    self.assertEqual(term.unread_input(), b"")


class UnaskedAnswersTest(unittest.TestCase):
    """An answer counts only while its query is awaited: one that comes long after the
    start-up answers (another program asked; a paste held it) changes no mode given back
    and is not typed."""

    CASES = [("wrap reset, 1.6 s late", 1.6, b"\x1b[?7;2$y"),
             ("Alt sends ESC set, 3 s late", 3.0, b"\x1b[?1036;1$y")]

    def test_a_late_unasked_mode_answer_changes_nothing(self):
        work = make_workdir(self)
        bulletin = os.path.join(work, "TOWNCRY.BBS")
        env = plain_environment(GAZETIK_DRIVE_C=work)
        for name, late, unasked in self.CASES:
            answer = [(0, START_ANSWERS), (late, unasked)]
            with self.subTest(name), PtyTerminal([bin_path("gazetik"), "Test Board"], cwd=work,
                                                 env=env, answer=answer) as term:
                term.wait_for(lambda t: HEADING_PROMPT in t.output and
                              t.output.endswith(CURSOR_SHOWN), "the heading prompt")
                term.wait_for(lambda t: not t.due, "the unasked answer", timeout=late + 10)
                term.send(b"Hello\r" + b"\r" * 10)
                self.assertEqual(term.wait_exit(), 0)
                self.assertEqual(heading_of(bulletin), b"Hello")
                self.assertEqual(last_modes(bytes(term.output)), (True, False))
                self.assertEqual(term.unread_input(), b"")
                os.remove(bulletin)

if __name__ == "__main__":
    unittest.main()
