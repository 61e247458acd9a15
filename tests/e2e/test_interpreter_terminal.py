"""install and the interpreter it runs, in tmux: the interpreter gets the terminal as its
standard streams whatever install's own are, and a stop and continue while it runs give
it back the terminal's modes as found at start, not install's raw mode."""

import os
import threading
import time
import unittest

from test_installer import CONTINUE, DRIVE, FINISHED, FIRST, WAIT_SECONDS, World
from tmux_harness import TmuxPane, read_bytes, timeout_scale, write_bytes


def answer_to_the_step(pane, command):
    """Starts install and answers Y, C:, Y; returns the pending command."""
    pending = pane.type_command(f"clear; {command}")
    pane.wait_for_text(FIRST, timeout=WAIT_SECONDS + 10)
    pane.send_keys("Y\r")
    pane.wait_for_text(DRIVE, row=1)
    pane.send_keys("C:\r")
    pane.wait_for_text(CONTINUE.rstrip())
    pane.send_keys("Y\r")
    return pending


def poll(condition, timeout=5):
    deadline = time.monotonic() + timeout * timeout_scale()
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.02)
    return condition()


class InterpreterTerminalTest(unittest.TestCase):
    """Both runs at once (each waits five seconds before its first question)."""

    @classmethod
    def setUpClass(cls):
        cls.outcomes = {}
        runs = [threading.Thread(target=cls.run_scenario, args=(name, scenario))
                for name, scenario in (("redirected", redirected_streams),
                                       ("stopped", stopped_and_continued),
                                       ("unfinished", unfinished_last_line))]
        for run in runs:
            run.start()
        for run in runs:
            run.join()

    @classmethod
    def run_scenario(cls, name, scenario):
        world = World()
        try:
            cls.outcomes[name] = (world, scenario(world))
        except BaseException as error:  # reported by the test that needs it
            cls.outcomes[name] = (world, error)

    @classmethod
    def tearDownClass(cls):
        for world, _ in cls.outcomes.values():
            world.remove()

    def outcome(self, name):
        world, result = self.outcomes[name]
        if isinstance(result, BaseException):
            raise result
        return world, result

    def test_the_interpreter_writes_on_the_terminal_when_install_is_redirected(self):
        world, result = self.outcome("redirected")
        self.assertEqual(result["status"], 0, result["screen"].render())
        self.assertIn(b"file(s) copied", result["raw"])
        self.assertIn(b"INSTALL.BAT", result["raw"])
        self.assertEqual(read_bytes(os.path.join(world.root, "out.txt")), b"")
        self.assertTrue(os.path.exists(os.path.join(world.c, "GAZETIK", "INSTALL.BAT")))

    def test_a_stop_and_continue_while_the_interpreter_runs_gives_it_the_found_modes(self):
        world, result = self.outcome("stopped")
        self.assertEqual(result["stty_after_fg"], result["found"])
        self.assertTrue(result["state_after_fg"]["cursor_visible"])
        self.assertTrue(result["state_after_fg"]["wrap"])
        self.assertEqual(result["status"], 0, result["screen"].render())
        self.assertEqual(result["stty_at_end"], result["found"])
        self.assertTrue(result["screen"].contains(FINISHED), result["screen"].render())


    def test_a_report_after_an_unfinished_last_line_comes_below_it(self):
        _, result = self.outcome("unfinished")
        screen = result["screen"]
        self.assertEqual(result["status"], 29, screen.render())
        unfinished, report = screen.find("unfinished"), screen.find("Error 29 at pgm-ctr")
        self.assertTrue(unfinished and report, screen.render())
        self.assertEqual(report, (unfinished[0] + 1, 1), screen.render())
        self.assertTrue(screen.find("child line 29"), screen.render())


def unfinished_last_line(world):
    """An interpreter that fills the screen and ends on a line without its line end."""
    interpreter = os.path.join(world.root, "unfinished.sh")
    write_bytes(interpreter, b"#!/bin/sh\ni=0; while [ $i -lt 30 ]; do echo \"child line $i\"; "
                             b"i=$((i + 1)); done; printf unfinished; exit 29\n")
    os.chmod(interpreter, 0o755)
    with TmuxPane(cwd=world.dist, env=world.env(COMSPEC=interpreter)) as pane:
        pending = answer_to_the_step(pane, "./install")
        result = pane.wait_command(pending, timeout=60)
        return {"status": result.status, "screen": pane.capture()}


def redirected_streams(world):
    """`install > out.txt 2>&1` with the real interpreter."""
    with TmuxPane(cwd=world.dist, env=world.env(comspec=False)) as pane:
        mark = pane.raw_mark()
        pending = answer_to_the_step(pane, "./install > ../out.txt 2>&1")
        result = pane.wait_command(pending, timeout=60)
        return {"status": result.status, "raw": pane.raw_since(mark), "screen": pane.capture()}


def stopped_and_continued(world):
    """Ctrl-Z while the (held) test interpreter runs, then fg, then let it finish."""
    with TmuxPane(cwd=world.dist, env=world.env(GZTEST_HOLD="1")) as pane:
        pending = answer_to_the_step(pane, "./install")
        pane.wait_for_text("test interpreter ran INSTALL.BAT")
        found = pane.prompts()[-1][1]
        prompts = len(pane.prompts())
        pane.send_key("C-z")
        pane.wait_prompt(prompts)
        pane.send_keys("fg\r")
        poll(lambda: pane.stty() == found)
        outcome = {"found": found, "stty_after_fg": pane.stty(),
                   "state_after_fg": pane.terminal_state()}
        write_bytes(os.path.join(world.out, "go"), b"")
        status, stty = pane.wait_prompt(prompts + 1, timeout=30)
        outcome.update(status=status, stty_at_end=stty, screen=pane.capture())
        del pending
        return outcome


if __name__ == "__main__":
    unittest.main()
