"""gzedit end to end: the bulletin opened in tmux, its lines moved through and edited in the
middle and at the end, saved into the very file gzwrite writes for the edited lines, the
question on the way out, the preview as callers see it, Ctrl-C and a kill that leave the
old file or the new one, a foreign file refused whole, and --lines round trips."""

import itertools
import os
import signal
import subprocess
import time
import unittest

from fault_support import StopScript, wait_state
from pty_terminal import PtyTerminal, plain_environment
from tmux_harness import (
    PaneTestCase, assert_row, bin_path, make_workdir, q, read_bytes, wait_gone, write_bytes,
)

EPOCH = "1700000000"  # 11-14-2023 in UTC
ENV = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "SOURCE_DATE_EPOCH": EPOCH}
QUESTION = "Save changes (Y/N)?"
PREVIEW_PROMPT = "Press a key to go on; q or Esc ends"
LINES = ["Opening hours", "Mon-Fri, 18-23", "  indented", "", "@X0BCyan", "caf\u00e9",
         "6", "7", "8", "9", "last"]


def gzwrite(board, lines, out="-", env=None):
    data = "".join(line + "\n" for line in lines).encode()
    return subprocess.run([bin_path("gzwrite"), "-o", out, board], input=data,
                          capture_output=True, env=env or ENV, check=True).stdout


def gzedit(*args, cwd=None, env=None):
    return subprocess.run([bin_path("gzedit"), *args], capture_output=True, cwd=cwd,
                          env=env or ENV)


class LinesRoundTripTest(unittest.TestCase):
    """For every bulletin of the layout, gzwrite of what --lines prints gives it back."""

    CASES = [
        ("My BBS, ", LINES),
        ("Blanks", ["  lead and trail  ", " ", "", "a  b"]),
        ("Quotes", ['say "hi", all', '"', 'a,"b",c', "\"quoted whole\""]),
        ("Codes", ["@X0BCyan @X8Fblink", "@CLS@ @PAUSE@", "@X", "@x0f @USER@"]),
        ("Long", ["x" * 255, "\u00e9" * 255, "y" * 254 + "\u00e0"]),
        ("Caf\u00e9 \u00c6sop", ["Cr\u00e8me br\u00fbl\u00e9e \u00e0 Z\u00fcrich",
                                 "\u00a3 5, \u00bd price, 20\u00b0C", "\u2550\u2554\u2557"]),
    ]

    def test_gzwrite_of_the_printed_lines_gives_the_file_back(self):
        """In a UTF-8 locale and in none at all (cron's), where both read and print UTF-8."""
        work = make_workdir(self)
        path = os.path.join(work, "b.bbs")
        no_locale = {"PATH": "/usr/bin:/bin", "SOURCE_DATE_EPOCH": EPOCH}
        for (board, lines), env in itertools.product(self.CASES, (ENV, no_locale)):
            with self.subTest(board=board, locale=env.get("LANG", "none")):
                original = gzwrite(board, lines, out=path) or read_bytes(path)
                printed = gzedit("--lines", path, env=env)
                self.assertEqual((printed.returncode, printed.stderr), (0, b""))
                # The lines as text in the locale's set, as they went into gzwrite.
                padded = lines + [""] * (11 - len(lines))
                self.assertEqual(printed.stdout.decode(), "".join(l + "\n" for l in padded))
                again = subprocess.run([bin_path("gzwrite"), "-o", "-", board],
                                       input=printed.stdout, capture_output=True, env=env)
                self.assertEqual(again.stdout, original)

    def test_other_layouts_are_refused_and_left_alone(self):
        work = make_workdir(self)
        good = gzwrite("Board", LINES)
        for what, data in [
            ("a display file", b"@CLS@\r\n@X0FWelcome\r\n@PAUSE@\r\n"),
            ("a bare LF", good.replace(b"\r\n", b"\n", 1)),
            ("a tab in a line", good.replace(b"Opening", b"Op\tening")),
            ("a line more", good + b"more\r\n"),
            ("empty", b""),
        ]:
            with self.subTest(what):
                path = os.path.join(work, "TOWNCRY.BBS")
                write_bytes(path, data)
                os.chmod(path, 0o640)
                for args in (["--lines"], []):
                    result = gzedit(*args, cwd=work)
                    self.assertEqual((result.returncode, result.stdout), (2, b""))
                    self.assertIn(b"is not a bulletin of the layout gazetik writes",
                                  result.stderr)
                    self.assertEqual(read_bytes(path), data)
                    self.assertEqual(os.stat(path).st_mode & 0o777, 0o640)
                    self.assertEqual(os.listdir(work), ["TOWNCRY.BBS"])

    def test_command_line_and_missing_files(self):
        work = make_workdir(self)
        for args, status, message in [
            ([], 2, b"no file TOWNCRY.BBS; -n NAME"),
            (["--lines"], 53, b"cannot read TOWNCRY.BBS: File not found (error 53)"),
            (["-n"], 2, b"-n needs a board name"),
            (["--lines", "-n", "x"], 2, b"-n has no use with --lines"),
            (["a", "b"], 2, b"one file only"),
            (["-n", "\tx"], 2, b"control byte 09h"),
        ]:
            with self.subTest(args=args):
                result = gzedit(*args, cwd=work)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)
        write_bytes(os.path.join(work, "towncry.bbs"), gzwrite("A", LINES))
        write_bytes(os.path.join(work, "TOWNCRY.bbs"), gzwrite("B", LINES))
        result = gzedit(cwd=work)
        self.assertEqual(result.returncode, 75, result.stderr)
        bad_date = gzedit("-n", "x", cwd=make_workdir(self),
                          env=dict(ENV, SOURCE_DATE_EPOCH="soon"))
        self.assertEqual(bad_date.returncode, 2)
        version = gzedit("--version")
        self.assertRegex(version.stdout.decode(), r"^gzedit \(Gazetik\) \d+\.\d+\.\d+\n$")
        self.assertTrue(gzedit("--help").stdout.startswith(b"Usage: gzedit [-n NAME] [FILE]\n"))


class EditorTest(PaneTestCase):
    def start(self, data=None, args="", width=80, height=25, env=None, prefix=""):
        work = make_workdir(self)
        path = os.path.join(work, "TOWNCRY.BBS")
        if data is not None:
            write_bytes(path, data)
        pane = self.open_pane(cwd=work, width=width, height=height,
                              env=dict({"SOURCE_DATE_EPOCH": EPOCH}, **(env or {})))
        pending = pane.type_command(f"clear; {prefix}{q(bin_path('gzedit'))} {args}")
        return work, path, pane, pending

    def assert_restored(self, pane, result, status=0):
        self.assertEqual(result.status, status)
        self.assertEqual(result.stty_before, result.stty_after)
        state = pane.terminal_state()
        self.assertTrue(state["cursor_visible"])
        self.assertTrue(state["wrap"])

    def test_open_move_edit_the_middle_and_end_and_save_as_gzwrite_would(self):
        old = gzwrite("My BBS", LINES)
        work, path, pane, pending = self.start(old)
        os.chmod(path, 0o640)
        os.link(path, os.path.join(work, "LINKED.BBS"))
        screen = pane.wait_for_text("Opening hours", row=6)
        assert_row(screen, 1, "My BBS NewsLetter", fg=15, bg=0)
        assert_row(screen, 5, "Heading Of NewsLetter", fg=15, bg=0)
        assert_row(screen, 6, "1>Opening hours", fg=14, bg=0)
        assert_row(screen, 9, "   " + "\u2550" * 65, fg=12, bg=0)
        assert_row(screen, 10, " 1>Mon-Fri, 18-23", fg=14, bg=0)
        assert_row(screen, 19, "10>last", fg=14, bg=0)
        self.assertTrue(screen.contains("Ctrl-S/F2 Save"))
        self.assertEqual((screen.cursor_row, screen.cursor_col), (6, 3))
        # The middle of body line 1, then the end of body line 2.
        pane.send_key("Down")
        pane.send_key("Right", "Right", "Right")
        pane.send_keys("day ")
        pane.send_key("Enter")
        pane.send_key("End")
        pane.send_keys(" ok\u00e9")
        pane.send_key("Up")
        pane.send_key("BSpace")
        pane.send_key("Home")
        pane.send_key("Delete")
        # Up keeps the column: the Backspace took the "1" of "18", Home and Delete the "M".
        screen = pane.wait_for_text(" 1>onday -Fri, 8-23", row=10)
        assert_row(screen, 10, " 1>onday -Fri, 8-23", fg=14, bg=0)
        assert_row(screen, 11, " 2>  indented ok\u00e9", fg=14, bg=0, ink_only=True)
        pane.send_key("C-s")
        pane.wait_for_text("Saved.", row=21)
        pane.send_key("C-q")
        self.assert_restored(pane, pane.wait_command(pending))
        edited = list(LINES)
        edited[1] = "onday -Fri, 8-23"
        edited[2] = "  indented ok\u00e9"
        self.assertEqual(read_bytes(path), gzwrite("My BBS", edited))
        self.assertEqual(read_bytes(os.path.join(work, "LINKED.BBS")), read_bytes(path))
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o640)
        self.assertEqual(sorted(os.listdir(work)), ["LINKED.BBS", "TOWNCRY.BBS"])

    def test_ctrl_c_ends_at_once_and_leaves_the_file(self):
        old = gzwrite("Board", LINES)
        _work, path, pane, pending = self.start(old)
        pane.wait_for_text("Opening hours", row=6)
        pane.send_keys("changed ")
        pane.wait_for_text("1>changed Opening", row=6)
        pane.send_key("C-c")
        self.assert_restored(pane, pane.wait_command(pending))
        self.assertEqual(read_bytes(path), old)

    def test_the_question_comes_only_when_something_is_unsaved(self):
        old = gzwrite("Board", LINES)
        for answer, saved in [("n", False), ("Y", True)]:
            with self.subTest(answer=answer):
                _work, path, pane, pending = self.start(old)
                pane.wait_for_text("Opening hours", row=6)
                pane.send_keys("x")
                pane.send_key("F10")
                screen = pane.wait_for_text(QUESTION, row=21)
                self.assertEqual((screen.cursor_row, screen.cursor_col), (21, len(QUESTION) + 2))
                pane.send_key("Escape")  # back to the lines
                pane.wait_for(lambda s: not s.contains(QUESTION), what="the question gone")
                pane.send_key("C-q")
                pane.wait_for_text(QUESTION, row=21)
                pane.send_keys(answer)
                self.assert_restored(pane, pane.wait_command(pending))
                expected = gzwrite("Board", ["xOpening hours"] + LINES[1:]) if saved else old
                self.assertEqual(read_bytes(path), expected)
        # Nothing changed, or all saved: Ctrl-Q ends without asking.
        _work, path, pane, pending = self.start(old)
        pane.wait_for_text("Opening hours", row=6)
        pane.send_keys("y")
        pane.send_key("F2")
        pane.wait_for_text("Saved.", row=21)
        mark = pane.raw_mark()
        pane.send_key("C-q")
        self.assert_restored(pane, pane.wait_command(pending))
        self.assertNotIn(QUESTION.encode(), pane.raw_since(mark))

    def test_the_preview_shows_the_unsaved_lines_as_callers_see_them(self):
        old = gzwrite("My BBS", LINES)
        _work, path, pane, pending = self.start(old)
        pane.wait_for_text("Opening hours", row=6)
        pane.send_keys("New ")
        pane.wait_for_text("1>New Opening", row=6)
        pane.send_key("F5")
        screen = pane.wait_for_text(PREVIEW_PROMPT, row=25)
        assert_row(screen, 3, "NewsLetter Last Updated 11-14-2023", fg=1, bg=0)
        assert_row(screen, 5, "My BBS NewsLetter", fg=14, bg=0)
        assert_row(screen, 7, "New Opening hours", fg=15, bg=0)
        assert_row(screen, 12, "Cyan", fg=11, bg=0)
        pane.send_keys("q")
        screen = pane.wait_for_text("1>New Opening hours", row=6)
        self.assertFalse(screen.contains(PREVIEW_PROMPT))
        self.assertEqual((screen.cursor_row, screen.cursor_col), (6, 7))
        pane.send_key("C-p")
        pane.wait_for_text(PREVIEW_PROMPT, row=25)
        pane.send_key("C-c")  # a break in the preview ends the editor, unsaved
        self.assert_restored(pane, pane.wait_command(pending))
        self.assertEqual(read_bytes(path), old)

    def test_on_24_rows_the_key_help_and_the_preview_prompt_show(self):
        _work, _path, pane, pending = self.start(gzwrite("Board", LINES), height=24)
        screen = pane.wait_for_text("Opening hours", row=6)
        self.assertTrue(screen.row_text(23).startswith("Ctrl-S/F2 Save"))
        pane.send_key("F5")
        pane.wait_for_text(PREVIEW_PROMPT, row=24)
        pane.send_keys(" ")
        pane.wait_for_text("1>Opening hours", row=6)
        pane.send_key("C-q")
        self.assert_restored(pane, pane.wait_command(pending))

    def test_a_new_bulletin_from_minus_n(self):
        work, path, pane, pending = self.start(None, args="-n 'New Board'")
        screen = pane.wait_for_text("New Board NewsLetter", row=1)
        assert_row(screen, 6, "1>", fg=14, bg=0)
        pane.send_keys("Heading")
        pane.send_key("Down")
        pane.send_keys("\u20ac")  # the code page lacks it: a beep, nothing taken
        pane.wait_for_bells(1)
        pane.send_keys("body")
        pane.send_key("C-s")
        pane.wait_for_text("Saved.", row=21)
        pane.send_key("C-q")
        self.assert_restored(pane, pane.wait_command(pending))
        self.assertEqual(read_bytes(path), gzwrite("New Board", ["Heading", "body"]))
        self.assertEqual(os.listdir(work), ["TOWNCRY.BBS"])

    def test_a_failed_save_says_why_and_keeps_the_lines(self):
        old = gzwrite("Board", LINES)
        # A file-size limit below the bulletin's size: the disk is full.
        work, path, pane, pending = self.start(old, prefix="prlimit --fsize=100 ")
        pane.wait_for_text("Opening hours", row=6)
        pane.send_keys("z")
        pane.send_key("C-s")
        pane.wait_for_text("Not saved: Disk full (error 61)", row=21)
        pane.send_key("End")
        pane.send_keys("!")  # the lines stay, and the message goes at the next change
        pane.wait_for_text("1>zOpening hours!", row=6)
        pane.wait_for(lambda s: not s.contains("Not saved"), what="the message gone")
        pane.send_key("C-q")
        pane.wait_for_text(QUESTION, row=21)
        pane.send_keys("n")
        self.assert_restored(pane, pane.wait_command(pending))
        self.assertEqual(read_bytes(path), old)

    def test_a_255_character_line_scrolls_and_takes_no_more(self):
        old = gzwrite("Board", ["h" * 250] + LINES[1:])
        _work, path, pane, pending = self.start(old)
        pane.wait_for_text("1>" + "h" * 78, row=6)
        pane.send_key("End")
        pane.send_keys("123456789")  # five fit
        screen = pane.wait_for(lambda s: "h12345" in s.row_text(6), what="the line's end")
        self.assertTrue(screen.row_text(6).startswith("1\u00ab"))
        self.assertEqual(screen.cursor_row, 6)
        pane.send_key("C-s")
        pane.wait_for_text("Saved.", row=21)
        pane.send_key("C-q")
        self.assert_restored(pane, pane.wait_command(pending))
        self.assertEqual(read_bytes(path), gzwrite("Board", ["h" * 250 + "12345"] + LINES[1:]))

    def test_a_typed_key_costs_its_echo_and_a_line_move_a_cursor_move(self):
        _work, _path, pane, pending = self.start(gzwrite("Board", LINES))
        pane.wait_for_text("Opening hours", row=6)
        pane.send_key("End")
        pane.send_keys("a")  # the first change also clears nothing: no message shown
        pane.wait_for_text("1>Opening hoursa", row=6)
        mark = pane.raw_mark()
        pane.send_keys("b")
        self.assertEqual(pane.raw_settled(mark), b"b")
        mark = pane.raw_mark()
        pane.send_key("Down")
        moved = pane.raw_settled(mark)
        self.assertRegex(moved, rb"^\x1b\[\d+;\d+H$")
        pane.send_key("C-c")
        self.assert_restored(pane, pane.wait_command(pending))

    def test_a_terminal_narrower_than_80_columns_is_refused(self):
        work = make_workdir(self)
        write_bytes(os.path.join(work, "TOWNCRY.BBS"), gzwrite("Board", LINES))
        pane = self.open_pane(cwd=work, width=60)
        mark = pane.raw_mark()
        result = pane.run(f"{q(bin_path('gzedit'))} 2>err")
        self.assertEqual((result.status, result.stty_before), (1, result.stty_after))
        self.assertEqual(read_bytes(os.path.join(work, "err")),
                         b"Requires a terminal of at least 80 columns and 24 rows\n")
        self.assertNotIn(b"\x1b[?", pane.raw_since(mark))

    def test_a_kill_while_saving_leaves_the_old_file_or_the_new_one(self):
        old = gzwrite("Board", LINES)
        new = gzwrite("Board", ["k" + LINES[0]] + LINES[1:])
        for attempt in range(6):
            with self.subTest(attempt=attempt):
                work, path, pane, pending = self.start(old)
                pane.wait_for_text("Opening hours", row=6)
                pane.send_keys("k")
                pane.wait_for_text("1>kOpening", row=6)
                pid = pane.wait_process("gzedit")
                pane.send_key("C-s")
                time.sleep(0.001 * attempt)  # killed at growing moments around the save
                os.kill(pid, signal.SIGKILL)
                wait_gone(pid, 5)
                # Killed before it read the Ctrl-S, gzedit leaves it to the shell, whose
                # readline then searches: Ctrl-G ends that search, and is nothing otherwise.
                pane.send_key("C-g")
                self.assertEqual(pane.wait_command(pending).status, 128 + signal.SIGKILL)
                data = read_bytes(path)
                self.assertIn(data, (old, new))
                visible = [n for n in os.listdir(work) if not n.startswith(".")]
                self.assertEqual(visible, ["TOWNCRY.BBS"])


class WaysOutTest(PaneTestCase):
    """Every way out gives the terminal back and saves nothing that was not saved."""

    def test_sigterm_and_sighup_end_quietly_without_saving(self):
        old = gzwrite("Board", LINES)
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                work = make_workdir(self)
                path = os.path.join(work, "TOWNCRY.BBS")
                write_bytes(path, old)
                pane = self.open_pane(cwd=work)
                pending = pane.type_command(f"clear; {q(bin_path('gzedit'))}", unmasked=True)
                pane.wait_for_text("Opening hours", row=6)
                pane.send_keys("unsaved ")
                pane.wait_for_text("1>unsaved", row=6)
                pane.send_signal(sig, pid=pane.wait_process("gzedit"))
                result = pane.wait_command(pending)
                self.assertEqual((result.status, result.stty_after), (0, result.stty_before))
                self.assertEqual(read_bytes(path), old)
                self.assertEqual(os.listdir(work), ["TOWNCRY.BBS"])

    def test_an_ending_signal_gives_the_terminal_back_and_ends_by_that_signal(self):
        work = make_workdir(self)
        path = os.path.join(work, "TOWNCRY.BBS")
        write_bytes(path, gzwrite("Board", LINES))
        for sig in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGPIPE):
            with self.subTest(signal=sig.name), PtyTerminal(
                    [bin_path("gzedit")], cwd=work, env=plain_environment()) as term:
                term.wait_for(lambda t: b"Opening hours" in t.output, "the editor")
                os.kill(term.proc.pid, sig)
                self.assertEqual(term.wait_exit(), -sig)
                self.assertEqual(term.modes(), term.modes_before)
                self.assertIn(b"\x1b[?25;7h", bytes(term.output[-80:]))

    def test_a_stop_gives_the_modes_back_and_a_continue_or_a_resize_redraws(self):
        work = make_workdir(self)
        path = os.path.join(work, "TOWNCRY.BBS")
        write_bytes(path, gzwrite("Board", LINES))
        pane = self.open_pane(cwd=work, env={"SOURCE_DATE_EPOCH": EPOCH})
        script = StopScript(work, f"clear; {q(bin_path('gzedit'))}")
        pending = pane.type_command(script.command())
        found = pane.prompts()[pending.prompts_before - 1][1]  # the modes at the prompt
        pane.wait_for_text("Opening hours", row=6)
        pid = pane.wait_process("gzedit")
        pane.send_keys("a")
        pane.wait_for_text("1>aOpening", row=6)
        os.kill(pid, signal.SIGTSTP)
        status, stopped_modes = script.wait_stopped()
        self.assertEqual((status, stopped_modes), (128 + signal.SIGTSTP, found))
        with open(pane.pane_tty, "wb", buffering=0) as tty:  # as a shell writes meanwhile
            tty.write(b"\x1b[H\x1b[2Jscribbled")
        script.go()
        wait_state(pid, {"S", "R"}, 2.0)
        screen = pane.wait_for_text("1>aOpening hours", row=6)
        self.assertFalse(screen.contains("scribbled"))
        pane.resize(90, 25)
        pane.wait_for_text("1>aOpening hours", row=6)
        pane.send_keys("b")  # nothing typed is lost on the way
        pane.wait_for_text("1>abOpening hours", row=6)
        pane.send_key("C-s")
        pane.wait_for_text("Saved.", row=21)
        pane.send_key("C-q")
        self.assertEqual(pane.wait_command(pending).status, 0)
        self.assertEqual(script.stty("end"), found)
        self.assertEqual(read_bytes(path), gzwrite("Board", ["abOpening hours"] + LINES[1:]))


if __name__ == "__main__":
    unittest.main()
