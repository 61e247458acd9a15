"""Keeps the tmux harness honest against plain shell commands, before any program of ours."""

import os
import signal
import unittest

from tmux_harness import (
    ANY, HarnessTimeout, PaneTestCase, assert_row, assert_spans, make_workdir,
    parse_capture, read_bytes, snapshot, wait_gone, Screen,
)


class CaptureParserTest(unittest.TestCase):
    """capture-pane -e text as tmux 3.3a writes it, without a server."""

    def screen(self, text, width=12, height=3):
        return Screen(width, height, parse_capture(text, width, height))

    def test_colours_flags_and_state_across_lines(self):
        s = self.screen(
            "\x1b[92m\x1b[40mHi\x1b[0;1m\x1b[39m\x1b[49mB\x1b[5;44mz\n"
            "y\x1b[0m\x1b[38:2::170:85:0mb\x1b[48;5;9mc\x1b[38;5;200;48;2;1;2;3md\n"
            "\x1b[0m\u6f22e\u0301\x1b[22;25mf"
        )
        cases = [  # row, col, char, fg, bg, bold, blink
            (1, 1, "H", 10, 0, False, False),
            (1, 3, "B", None, None, True, False),
            (1, 4, "z", None, 1, True, True),
            (2, 1, "y", None, 1, True, True),  # the pen runs on into the next line
            (2, 2, "b", 6, None, False, False),
            (2, 3, "c", 6, 12, False, False),
            (2, 4, "d", "c256:200", "rgb:010203", False, False),
            (3, 1, "\u6f22", None, None, False, False),
            (3, 2, "", None, None, False, False),  # the wide glyph's second cell
            (3, 3, "e\u0301", None, None, False, False),
        ]
        for row, col, char, fg, bg, bold, blink in cases:
            with self.subTest(row=row, col=col):
                cell = s.cell(row, col)
                self.assertEqual((cell.char, cell.fg, cell.bg, cell.bold, cell.blink),
                                 (char, fg, bg, bold, blink))
        self.assertEqual(s.find("f"), (3, 4))
        self.assertFalse(s.cell(1, 12).written)

    def test_assertions_name_the_cell_and_show_the_screen(self):
        s = self.screen("\x1b[92mHello\x1b[0m  x")
        assert_row(s, 1, "Hello", fg=10, bg=None, rest=None)
        assert_spans(s, 1, [(1, "Hello", 10, ANY), (8, "x", None, None)])
        with self.assertRaisesRegex(AssertionError, r"(?s)column 1 .*fg=12.*\|Hello  x"):
            assert_row(s, 1, "Hello", fg=12, rest=None)
        with self.assertRaisesRegex(AssertionError, r"column 8: expected ' '"):
            assert_row(s, 1, "Hello", fg=10)


class PaneTest(PaneTestCase):
    def test_sgr_from_a_program_reads_back_as_pc_colours(self):
        pane = self.open_pane()
        cases = [  # escape, text, fg, bg, blink
            ("92;40", "Hello", 10, 0, False),
            ("31;44", "red-on-blue", 4, 1, False),
            ("38;5;9;48;5;6", "indexed", 12, 3, False),
            ("38;2;170;85;0;48;2;0;0;170", "vga", 6, 1, False),
            ("5;97", "blink", 15, None, True),
        ]
        printf = "".join(f"\\e[{esc}m{text}\\e[0m\\n" for esc, text, *_ in cases)
        pane.run(f"clear; printf '{printf}'")
        screen = pane.capture()
        for row, (_esc, text, fg, bg, blink) in enumerate(cases, start=1):
            with self.subTest(text=text):
                assert_row(screen, row, text, fg=fg, bg=bg, blink=blink, bold=False)

    def test_exit_status_and_terminal_modes(self):
        pane = self.open_pane()
        for cmdline, status in [("true", 0), ("sh -c 'exit 7'", 7), ("sh -c 'kill $$'", 143)]:
            with self.subTest(cmdline=cmdline):
                result = pane.run(cmdline)
                self.assertEqual(result.status, status)
                self.assertEqual(result.stty_after, result.stty_before)
        left_raw = pane.run("stty raw -echo")
        self.assertNotEqual(left_raw.stty_after, left_raw.stty_before)
        self.assertIn("-icanon", pane.tty_flags())  # readline's mode, read from outside
        self.assertEqual(pane.run(f"stty {left_raw.stty_before}").stty_after,
                         left_raw.stty_before)
        # bash repairs the modes after a job killed by a signal; unmasked sees the damage
        crash = "sh -c 'stty raw -echo; kill -KILL $$'"
        masked = pane.run(crash)
        self.assertEqual((masked.status, masked.stty_after), (137, masked.stty_before))
        unmasked = pane.run(crash, unmasked=True)
        self.assertEqual((unmasked.status, unmasked.stty_after), (137, left_raw.stty_after))

    def test_keys_arrive_byte_for_byte(self):
        pane = self.open_pane(command=["sh", "-c", "stty raw -echo; head -c 20 | od -An -tx1"])
        pane.wait_for_tty("-icanon", "-echo", "-isig")
        pane.send_keys("a;b; -x \u00e9;")
        pane.send_bytes(b"\xff\x80\x00\x1b")
        pane.send_key("Left", "C-c", "Enter")
        self.assertEqual(pane.wait_exit().status, 0)
        expected = "61 3b 62 3b 20 2d 78 20 c3 a9 3b ff 80 00 1b 1b 5b 44 03 0d"
        self.assertEqual(" ".join(pane.capture().text().split()), expected)

    def test_sizes_resize_and_forty_columns(self):
        pane = self.open_pane(width=80, height=25)
        self.assertEqual(pane.capture().width, 80)
        pending = pane.type_command(
            "sh -c 'trap \"stty size; exit 0\" WINCH; while :; do sleep 0.5; done'")
        # Each sleep lives long enough to be seen by a scan of /proc on a busy machine.
        pane.wait_process("sleep")
        pane.resize(40, 24)
        pane.wait_command(pending)
        screen = pane.capture()
        self.assertEqual((screen.width, screen.height), (40, 24))
        self.assertTrue(screen.contains("24 40"))
        pane.run("clear; printf '%045d'")
        screen = pane.capture()
        assert_row(screen, 1, "0" * 40)
        self.assertEqual(screen.row_text(2), "00000$ ".ljust(40))
        small = self.open_pane(width=30, height=20)
        self.assertEqual(small.terminal_state()["width"], 30)
        small.run("clear; stty size")
        assert_row(small.capture(), 1, "20 30")

    def test_bells_and_raw_output(self):
        pane = self.open_pane()
        mark = pane.raw_mark()
        pane.run("printf 'x\\a'; printf '\\e]0;title\\a'")
        pane.wait_for_bells(1)
        self.assertEqual(pane.bel_bytes(), 1)  # the title's terminator is no bell
        self.assertTrue(pane.bell_flag())
        self.assertIn(b"x\x07", pane.raw_since(mark))

    def test_signals_hangup_and_dead_panes(self):
        pane = self.open_pane()
        pending = pane.type_command(
            "sh -c 'trap \"exit 5\" TERM; echo ready; while :; do sleep 0.5; done'")
        pane.wait_for_text("ready")
        self.assertEqual(pane.foreground_pid(), pane.wait_process("sh"))
        pane.send_signal(signal.SIGTERM)
        self.assertEqual(pane.wait_command(pending).status, 5)

        for command, status, sig, first_row in [
            ("printf done; exit 3", 3, None, "done"), ("kill $$", None, 15, "")]:
            with self.subTest(command=command):
                dead = self.open_pane(command=["sh", "-c", command], width=40, height=5)
                exit_info = dead.wait_exit()
                self.assertEqual((exit_info.status, exit_info.signal), (status, sig))
                screen = dead.capture()  # as the command left it: no "Pane is dead" line
                assert_row(screen, 1, first_row)
                self.assertEqual(screen.text().strip(), first_row)

        work = make_workdir(self)
        hup = self.open_pane(command=[
            "sh", "-c", f"trap 'echo hup > {work}/hup; exit 0' HUP; echo up; "
            "while :; do sleep 0.05; done"])
        hup.wait_for_text("up")
        hup.hangup()
        wait_gone(hup.pane_pid)
        self.assertEqual(list(snapshot(work)), ["hup"])
        self.assertEqual(read_bytes(os.path.join(work, "hup")), b"hup\n")

    def test_viewer_shows_the_background_of_erased_cells(self):
        pane = self.open_pane(width=30, height=6, viewer=True, command=[
            "sh", "-c", "printf '\\033[44m\\033[2J\\033[3;1Hhi\\033[0m'; sleep 30"])
        cells = pane.wait_for_text("hi", rendered=False)
        self.assertIsNone(cells.cell(1, 1).bg)  # capture-pane drops erased cells
        rendered = pane.capture()
        assert_row(rendered, 1, " " * 30, bg=1)
        assert_row(rendered, 3, "hi" + " " * 28, bg=1)

    def test_timeouts_fail_with_the_screen(self):
        pane = self.open_pane(width=40, height=5, timeout=0.3)
        pane.run("echo shown")
        with self.assertRaisesRegex(HarnessTimeout, r"(?s)'never'.*\|shown"):
            pane.wait_for_text("never")


if __name__ == "__main__":
    unittest.main()
