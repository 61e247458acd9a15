"""In tmux: keys the program never used stay in the terminal, whole, for the shell; and
the window's scrolling moves the shell's earlier lines above the grid with it, so none
vanishes from the middle of the screen."""

import os
import shutil
import time
import unittest

from tmux_harness import (PaneTestCase, bin_path, kernel_setting, make_workdir, q, read_bytes,
                          render_screen, timeout_scale, write_bytes)

LEGACY_TIOCSTI = "/proc/sys/dev/tty/legacy_tiocsti"

BODY_LINES = 10


def bulletin_fields(path):
    """(heading, [body lines]) as the bulletin holds them, display codes taken off."""
    lines = read_bytes(path).split(b"\r\n")
    return lines[6][4:].decode(), [line[4:].decode() for line in lines[8:8 + BODY_LINES]]


def screen_lines(screen):
    return [screen.row_text(r).rstrip() for r in range(1, screen.height + 1)]


class UnusedKeysTest(PaneTestCase):
    def start_entry_screen(self):
        work = make_workdir(self)
        pane = self.open_pane(env={"GAZETIK_DRIVE_C": work}, cwd=work)
        pending = pane.type_command(f"clear; {q(bin_path('gazetik'))} 'Test Board'")
        pane.wait_for(lambda s: s.row_text(6).rstrip() == "1>" and s.cursor_visible,
                      what="the heading prompt")
        return work, pane, pending

    def assert_shell_ran(self, pane, pending, command, output):
        """The program ended well, then the shell read `command` whole and ran it."""
        self.assertEqual(pane.wait_command(pending).status, 0)
        pane.wait_prompt(pending.prompts_before + 1)
        lines = screen_lines(pane.capture())
        self.assertIn(f"$ {command}", lines, "\n".join(lines))
        self.assertEqual(lines[lines.index(f"$ {command}") + 1], output, "\n".join(lines))

    def test_keys_typed_after_the_last_answer_reach_the_shell(self):
        work, pane, pending = self.start_entry_screen()
        pane.send_keys("h\r" + "b\r" * BODY_LINES + "echo LEFTOVER\r")
        self.assert_shell_ran(pane, pending, "echo LEFTOVER", "LEFTOVER")
        self.assertEqual(bulletin_fields(os.path.join(work, "TOWNCRY.BBS")),
                         ("h", ["b"] * BODY_LINES))

    def test_keys_typed_before_the_start_up_answer_reach_the_shell(self):
        # Typed while the shell waits for sleep: keys waiting at start, so the program asks
        # the terminal nothing, shows its screen and ends without reading a key.
        work = make_workdir(self)
        pane = self.open_pane(cwd=work)
        pending = pane.type_command(f"clear; sleep 1; {q(bin_path('gazetik'))} INFO")
        pane.send_keys("echo EARLY\r")
        self.assert_shell_ran(pane, pending, "echo EARLY", "EARLY")

    def test_a_twelve_line_paste_leaves_the_twelfth_line_whole(self):
        # Long lines, so that the paste is read across more than one read of old.
        lines = [f"pasted line {n:02} " + "-" * 30 for n in range(1, 12)]
        work, pane, pending = self.start_entry_screen()
        pane.tmux("set-buffer", "--", "\n".join(lines + ["echo TWELFTH"]) + "\n")
        pane.tmux("paste-buffer", "-d", "-t", pane.pane_id)
        self.assert_shell_ran(pane, pending, "echo TWELFTH", "TWELFTH")
        self.assertEqual(bulletin_fields(os.path.join(work, "TOWNCRY.BBS")),
                         (lines[0], lines[1:]))


class PastedCommandsTest(PaneTestCase):
    """One paste starts gazetik (or install), gives its answers and goes on with 300
    commands for the shell (about 13 KB, more than the kernel's input queue holds or can
    be given back): all 300 reach the shell, whole, also where nothing can be given back."""

    COMMANDS = 300
    ANSWERS = ["pasted heading"] + [f"pasted line {n}" for n in range(1, BODY_LINES + 1)]

    def paste_and_count(self, program=None, answers=ANSWERS, setup=None, count=COMMANDS,
                        **pane_options):
        work = make_workdir(self)
        pane_options.setdefault("env", {"GAZETIK_DRIVE_C": work})
        cwd = pane_options.pop("cwd", work)
        pane = self.open_pane(cwd=cwd, **pane_options)
        if setup:
            setup(pane)
        program = program or f"{q(bin_path('gazetik'))} 'Test Board'"
        out = os.path.join(cwd, "out.txt")
        commands = [f"echo pasted command {n:03} of {count} >> out.txt"
                    for n in range(1, count + 1)]
        paste = os.path.join(pane.dir, "paste")
        write_bytes(paste, ("\n".join([program, *answers, *commands]) + "\n").encode())
        pane.tmux("load-buffer", paste)
        pane.tmux("paste-buffer", "-d", "-t", pane.pane_id)
        deadline = time.monotonic() + 40 * timeout_scale()
        lines = []
        while len(lines) < count and time.monotonic() < deadline:
            time.sleep(0.2)
            lines = read_bytes(out).decode().splitlines() if os.path.exists(out) else []
        time.sleep(0.3)
        lines = read_bytes(out).decode().splitlines() if os.path.exists(out) else []
        self.assertEqual(lines, [f"pasted command {n:03} of {count}" for n in range(1, count + 1)],
                         render_screen(pane.capture()))
        return work

    def test_all_300_pasted_commands_reach_the_shell(self):
        work = self.paste_and_count()
        self.assertEqual(bulletin_fields(os.path.join(work, "TOWNCRY.BBS")),
                         (self.ANSWERS[0], self.ANSWERS[1:]))

    def test_all_300_reach_the_shell_after_install(self):
        from test_installer import World
        world = World()
        self.addCleanup(world.remove)
        self.paste_and_count("./install", ["Y", "C:", "Y"], cwd=world.dist, env=world.env())
        self.assertIsNotNone(world.recorded("batch"))

    def test_a_long_pasted_line_is_read_in_pieces_and_the_rest_given_back(self):
        # The piece that holds the long line's end holds the other answers and the shell's
        # commands too: those are given back, in order (what remains: see the README).
        long_heading = "x" * 5000
        work = self.paste_and_count(answers=[long_heading, *self.ANSWERS[1:]], count=3)
        self.assertEqual(bulletin_fields(os.path.join(work, "TOWNCRY.BBS")),
                         ("x" * 255, self.ANSWERS[1:]))

    @unittest.skipUnless(os.path.exists(LEGACY_TIOCSTI) and os.geteuid() == 0,
                         "needs root and dev.tty.legacy_tiocsti")
    def test_all_300_reach_the_shell_where_nothing_can_be_given_back(self):
        # Without CAP_SYS_ADMIN, which would let TIOCSTI through whatever the setting.
        def drop_admin(pane):
            before = len(pane.prompts())
            pane.send_keys(f"exec {shutil.which('setpriv')} --bounding-set -sys_admin "
                           f"{shutil.which('bash')} --norc --noprofile\r")
            pane.wait_prompt(before)

        self.enterContext(kernel_setting(LEGACY_TIOCSTI, 0))
        self.paste_and_count(setup=drop_admin)


class EarlierLinesTest(PaneTestCase):
    """`seq 1 60`, then a program whose window scrolls: the numbers still on the screen
    run on without a gap up to the last one shown, which the program's lines follow."""

    def assert_numbers_run_on(self, lines, first_after):
        numbered = [i for i, line in enumerate(lines) if line.isdigit()]
        self.assertTrue(numbered, "\n".join(lines))
        values = [int(lines[i]) for i in numbered]
        self.assertEqual(numbered, list(range(numbered[0], numbered[0] + len(numbered))),
                         "\n".join(lines))
        self.assertEqual(values, list(range(values[0], values[0] + len(values))),
                         "\n".join(lines))
        self.assertEqual(lines[numbered[-1] + 1], first_after, "\n".join(lines))
        return values

    def test_usage_after_seq_on_40_and_25_rows(self):
        for height in (40, 25):
            with self.subTest(rows=height):
                work = make_workdir(self)
                pane = self.open_pane(width=80, height=height, cwd=work)
                pane.run("clear")
                self.assertEqual(pane.run(f"seq 1 60; {q(bin_path('gazetik'))}").status, 0)
                values = self.assert_numbers_run_on(screen_lines(pane.capture()),
                                                    "Towncry Generator")
                self.assertEqual(values[-1], 60)

    def test_a_long_answer_that_scrolls_the_window(self):
        # 40-column mode: the last body line's 255 characters take seven rows, and the
        # window scrolls under the shell's lines.
        work = make_workdir(self)
        pane = self.open_pane(width=60, height=40, cwd=work, env={"GAZETIK_DRIVE_C": work})
        pane.run("clear")
        pending = pane.type_command(f"seq 1 60; {q(bin_path('gazetik'))} 'Test Board'")
        pane.wait_for(lambda s: s.cursor_visible and s.row_text(s.cursor_row).startswith("1>"),
                      what="the heading prompt")
        before = screen_lines(pane.capture())
        title_row = next(i for i, line in enumerate(before) if line.startswith("Zorbek"))
        pane.send_keys("h\r" + "b\r" * (BODY_LINES - 1) + "x" * 255 + "\r")
        self.assertEqual(pane.wait_command(pending).status, 0)
        lines = screen_lines(pane.capture())
        self.assertIn("Zorbek", "\n".join(lines), render_screen(pane.capture()))
        self.assert_numbers_run_on(lines, before[title_row])


if __name__ == "__main__":
    unittest.main()
