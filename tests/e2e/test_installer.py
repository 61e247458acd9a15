"""install, end to end in tmux: the dialogue, the install step and its batch file, in
real folders. Each run happens in a world of its own: a copy of dist/ as the current
directory, temporary folders for drives C and D, and a test interpreter (COMSPEC) that
keeps a copy of the batch file it is given. Every run waits five seconds before its
first question, so all of them start at once, one pane each, before the tests look at
what they left behind."""

import os
import shutil
import sys
import tempfile
import threading
import time
import unittest
from dataclasses import dataclass, field

from tmux_harness import (
    InstallFolders, TmuxPane, assert_row, q, read_bytes, require_interpreter, timeout_scale,
    write_bytes,
)

WHITE, LIGHT_CYAN, LIGHT_RED, LIGHT_GREEN, YELLOW, LIGHT_GREY, BLACK = 15, 11, 12, 10, 14, 7, 0
INTRO = [
    (1, "This Will Install Zorbek News Generator 1.0 on your PC", WHITE),
    (3, "Make sure that everything is included before you start", WHITE),
    (6, "INSTALL.EXE", LIGHT_CYAN),
    (7, "GAZETIK.EXE", LIGHT_CYAN),
    (8, "GAZETIK.DOC", LIGHT_CYAN),
    (9, "README.DOC", LIGHT_CYAN),
    (11, "If you don't please abort this install!", WHITE),
]
FIRST = "Do You Have All Them There Files In This Directory (Y/N)? "
DRIVE = "What Drive Do You Want This Program Installed On ( C:, D:, Etc..)? "
CONTINUE = "Continue (Y/N)? "
WORKING = "Please Wait Will We Do Our Thing!"
FINISHED = "Finished With Install! ENJOY!"
WAIT_SECONDS = 91 * 65536 / 1193180  # five seconds in whole timer ticks
STEP_SITES = {"make_directory": 31, "run_shell": 40}

# The test interpreter: records its arguments, its directory and the terminal's modes,
# keeps the batch file, says one line, waits for a go when told to, ends with the
# status it is told.
TEST_INTERPRETER = """#!/bin/sh
out={out}
printf '%s\\n' "$@" > "$out/args"
pwd -P > "$out/cwd"
stty -g < /dev/tty > "$out/stty" 2>/dev/null
cp "$2" "$out/batch"
echo "test interpreter ran $2"
if [ -n "$GZTEST_HOLD" ]; then
  n=0
  while [ ! -e "$out/go" ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n + 1)); done
fi
exit "${{GZTEST_EXIT:-0}}"
"""


def batch_bytes(target_dir):
    return b"@ECHO OFF\r\nCOPY *.*" + b" " * 6 + target_dir.encode() + b"\r\n"


class World(InstallFolders):
    """A copy of dist/ as the current directory, drives C and D, the test interpreter."""

    def __init__(self):
        # Under /tmp so that the intro's directory line stays within one row.
        super().__init__(os.path.realpath(tempfile.mkdtemp(prefix="gzinst-", dir="/tmp")))
        self.out = os.path.join(self.root, "out")
        os.mkdir(self.out)
        self.interpreter = os.path.join(self.root, "interpreter.sh")
        write_bytes(self.interpreter, TEST_INTERPRETER.format(out=q(self.out)).encode())
        os.chmod(self.interpreter, 0o755)
        self.original = self.snapshot()

    def env(self, comspec=True, **extra):
        env = self.drives()
        if comspec:
            env["COMSPEC"] = self.interpreter
        env.update(extra)
        return env

    def recorded(self, name):
        path = os.path.join(self.out, name)
        return read_bytes(path) if os.path.exists(path) else None

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


@dataclass
class Run:
    """What one run of install showed and left."""

    status: int = None
    stty_before: str = None
    stty_after: str = None
    screens: dict = field(default_factory=dict)
    started: float = 0.0
    first_seen: float = 0.0
    ended: float = 0.0
    terminal_during: dict = None  # the pane's state while the interpreter ran
    home: dict = None  # what the home directory held afterwards, name -> is a directory


def converse(pane, answers, command="./install", early="", hold=None):
    """Runs install in the pane and gives the answers as the questions come. `early` is
    typed during the five-second wait; `hold(pane, run)` is called after the last answer,
    while the program still runs."""
    run = Run(started=time.monotonic())
    pending = pane.type_command(f"clear; {command}")
    run.screens["intro"] = pane.wait_for_text(INTRO[-1][1])
    if early:
        pane.send_keys(early)
        run.screens["waiting"] = pane.wait_stable(quiet=0.3)
    run.screens["first"] = pane.wait_for_text(FIRST + early, timeout=WAIT_SECONDS + 10)
    run.first_seen = time.monotonic()
    pane.send_keys(answers[0] + "\r")
    if len(answers) > 1:
        run.screens["drive"] = pane.wait_for_text(DRIVE, row=1)
        pane.send_keys(answers[1] + "\r")
        run.screens["continue"] = pane.wait_for_text(CONTINUE.rstrip())
        pane.send_keys(answers[2] + "\r")
    if hold:
        hold(pane, run)
    result = pane.wait_command(pending, timeout=60)
    run.status, run.stty_before, run.stty_after = (
        result.status, result.stty_before, result.stty_after)
    run.screens["end"] = pane.capture()
    return run


def open_pane(world, cwd=None, **env):
    return TmuxPane(cwd=cwd or world.dist, env=world.env(**env))


# ---------------------------------------------------------------------------
# The scenarios. Each takes its world and returns what the tests look at.


def dialogue(answers, early="", prefix="", **env):
    def scenario(world):
        with open_pane(world, **env) as pane:
            return converse(pane, answers, command=f"{prefix}./install", early=early)

    return scenario


def held_install(world):
    """Y, C:, Y with the test interpreter, looked at while it runs."""

    def hold(pane, run):
        run.screens["interpreter"] = pane.wait_for_text("test interpreter ran INSTALL.BAT")
        run.terminal_during = pane.terminal_state()
        write_bytes(os.path.join(world.out, "go"), b"")

    with open_pane(world, GZTEST_HOLD="1") as pane:
        return converse(pane, ["Y", "C:", "Y"], hold=hold)


def real_installs(world):
    """With the real interpreter: an install to C, a second one to C, and one to D made
    by the installed copy of install."""
    installed = os.path.join(world.c, "GAZETIK")
    runs = {}
    with open_pane(world, comspec=False) as pane:
        runs["first"] = converse(pane, ["Y", "C:", "Y"])
        runs["after_first"] = world.snapshot()
        runs["usage"] = pane.run(f"clear; {q(os.path.join(installed, 'gazetik'))}")
        runs["usage_screen"] = pane.capture()
        runs["after_usage"] = world.snapshot()
        runs["second"] = converse(pane, ["Y", "C:", "Y"])
        runs["after_second"] = world.snapshot()
        runs["from_installed"] = converse(pane, ["Y", "d:", "Y"],
                                          command=f"cd {q(installed)} && ./install")
    return runs


def break_in_interpreter(world):
    """Ctrl-C while the interpreter runs reaches the interpreter, not install."""

    def hold(pane, run):
        pane.wait_for_text("test interpreter ran INSTALL.BAT")
        pane.send_key("C-c")

    with open_pane(world, GZTEST_HOLD="1") as pane:
        return converse(pane, ["Y", "C:", "Y"], hold=hold)


def break_during_wait(world):
    """Ctrl-C while install waits: the wait runs out, then the program ends quietly."""
    with open_pane(world) as pane:
        run = Run(started=time.monotonic())
        pending = pane.type_command("clear; ./install", unmasked=True)
        run.screens["intro"] = pane.wait_for_text(INTRO[-1][1], row=11)
        pane.send_key("C-c")
        result = pane.wait_command(pending, timeout=WAIT_SECONDS + 30)
        run.ended = time.monotonic()
        run.status, run.stty_before, run.stty_after = (
            result.status, result.stty_before, result.stty_after)
        run.screens["end"] = pane.capture()
        return run


def in_a_long_directory(world):
    """The current directory's path is 64 characters: it does not fit behind the intro's
    first piece, so it starts a row of its own."""
    longer = os.path.join(world.root, "p" * (64 - len(world.root) - len("//dist")), "dist")
    os.renames(world.dist, longer)
    world.dist, world.original = longer, world.snapshot()
    with open_pane(world) as pane:
        return converse(pane, ["n"])


def drive_c_unset(world):
    """Without GAZETIK_DRIVE_C, drive C is the home directory."""
    with open_pane(world, GAZETIK_DRIVE_C=None) as pane:
        run = converse(pane, ["Y", "C:", "Y"])
        run.home = {name: os.path.isdir(os.path.join(pane.home, name))
                    for name in os.listdir(pane.home)}
        return run


def stale_lower_case_batch(world):
    """A longer install.bat left by an earlier run is the file that is written, run and
    removed: no second batch file appears."""
    write_bytes(os.path.join(world.dist, "install.bat"), b"@ECHO OFF\r\nREM stale\r\n" * 40)
    with open_pane(world, comspec=False) as pane:
        return converse(pane, ["Y", "C:", "Y"])


SCENARIOS = {
    "held": held_install,
    "interpreter_fails": dialogue(["Y", "C:", "Y"], GZTEST_EXIT="29"),
    "interpreter_missing": dialogue(["Y", "C:", "Y"], COMSPEC="/nonexistent/gzcommand"),
    "first_n": dialogue(["n"]),
    "early_n": dialogue([""], early="n"),
    "abort_N": dialogue(["y", "C:", "N"]),
    "first_no_continue_yes": dialogue(["no", "C:", "yes"]),
    "first_x_continue_q": dialogue(["x", "C:", "q"]),
    "both_empty": dialogue(["", "C:", ""]),
    "drive_d": dialogue(["Y", "d:", "Y"]),
    "drive_empty_abort_n": dialogue(["Y", "", "n"]),
    "drive_letter_alone": dialogue(["Y", "C", "Y"]),
    "drive_unset": dialogue(["Y", "E:", "Y"]),
    "long_drive": dialogue(["Y", "d:\\" + "x" * 50, "n"]),
    "long_dir": in_a_long_directory,
    "drive_c_unset": drive_c_unset,
    "break_during_wait": break_during_wait,
    "break_in_interpreter": break_in_interpreter,
}
REAL_SCENARIOS = {
    "real": real_installs,
    "copy_fails": dialogue(["Y", "C:", "Y"], prefix="prlimit --fsize=65536 ", comspec=False),
    "stale_batch": stale_lower_case_batch,
}


def run_all(scenarios):
    """Runs every scenario in a thread of its own; returns {name: (world, result or
    the exception it raised)}."""
    outcomes = {}

    def one(name, scenario):
        world = World()
        try:
            outcomes[name] = (world, scenario(world))
        except BaseException as error:  # re-raised by the test that looks at it
            outcomes[name] = (world, error)

    threads = [threading.Thread(target=one, args=item) for item in scenarios.items()]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return outcomes


OUTCOMES = {}
ROOT_ENTRIES = set()


def gazetik_at_the_root():
    """The empty drive answer names \\gazetik at the host's root: it must not appear."""
    return {n for n in os.listdir("/") if n.lower() == "gazetik"}


def setUpModule():
    ROOT_ENTRIES.update(gazetik_at_the_root())
    OUTCOMES.update(run_all({**SCENARIOS, **REAL_SCENARIOS}))


def tearDownModule():
    for world, _ in OUTCOMES.values():
        world.remove()


class InstallerTestCase(unittest.TestCase):
    def outcome(self, name):
        world, result = OUTCOMES[name]
        if isinstance(result, BaseException):
            raise result
        return world, result

    # -- checks shared by the scenarios ---------------------------------------

    def assert_screen(self, screen, rows):
        """The screen holds exactly these {row: (text, fg)}, white or coloured on black,
        and blank rows elsewhere; fg None leaves the colour unchecked."""
        for row in range(1, 26):
            text, fg = rows.get(row, ("", None))
            colour = {"fg": fg, "bg": BLACK} if fg is not None else {}
            with self.subTest(row=row):
                assert_row(screen, row, text, ink_only=True, **colour)

    def assert_intro(self, screen, world, first_question=False, extra=None):
        rows = {r: (t, fg) for r, t, fg in INTRO}
        rows[4] = (f"Files should be in the {world.dist} directory:", WHITE)
        if first_question:
            rows[13] = (FIRST, LIGHT_RED)
        rows.update(extra or {})
        self.assert_screen(screen, rows)

    def assert_drive_dialogue(self, screen, drive, shown, continue_answer=""):
        assert_row(screen, 1, DRIVE + drive, fg=WHITE, bg=BLACK, ink_only=True)
        assert_row(screen, 2, "")
        assert_row(screen, 3, "Gazetik Will Be Installed on " + shown, fg=WHITE, bg=BLACK,
                   ink_only=True)
        assert_row(screen, 4, "")
        assert_row(screen, 5, CONTINUE + continue_answer, fg=WHITE, bg=BLACK, ink_only=True)

    def assert_only_rows(self, screen, rows):
        """The screen holds these (row, text, fg) and nothing else but the shell prompt
        on the row below the last."""
        last = max(r for r, _, _ in rows)
        shown = {r: (t, fg) for r, t, fg in rows}
        shown.setdefault(last + 1, ("$ ", None))
        self.assert_screen(screen, shown)

    def assert_missing_files_ending(self, run):
        screen = run.screens["end"]
        self.assertEqual(run.status, 0)
        self.assertEqual(screen.row_text(1).rstrip(), "Well ya shood!", screen.render())
        email = screen.row_text(3).rstrip()
        self.assertRegex(email, r"^EMAIL: \S+@\S+ and ask for a good copy of the zip file$")
        self.assert_only_rows(screen, [(1, "Well ya shood!", WHITE), (3, email, LIGHT_GREEN)])

    def assert_error_report(self, run, code, site):
        """The working line in yellow, the report in light grey on the row below the next.

        Before the interpreter ran, the row between is empty. After it, the report goes
        on a new line below what the interpreter wrote, so they read in order; the
        shell's prompt begins the row below the report."""
        screen = run.screens["end"]
        report = f"Error {code} at pgm-ctr: {site}"
        self.assertEqual(run.status, code, screen.render())
        assert_row(screen, 1, WORKING, fg=YELLOW, bg=BLACK, ink_only=True)
        row = 3
        if site == STEP_SITES["run_shell"]:
            found = screen.find(report)
            self.assertTrue(found and found[1] == 1, screen.render())
            row = found[0]
            for below in range(row + 2, screen.height + 1):
                assert_row(screen, below, "")
        else:
            assert_row(screen, 2, "")
        self.assertEqual(screen.row_text(row).rstrip(), report, screen.render())
        self.assertTrue(screen.row_text(row + 1).startswith("$ "), screen.render())
        assert_row(screen, row, report, fg=LIGHT_GREY, bg=BLACK, rest=None, ink_only=True)
        self.assertFalse(screen.contains(FINISHED))

    def assert_nothing_written(self, world):
        self.assertEqual(world.snapshot(), world.original)
        self.assertIsNone(world.recorded("batch"), "the interpreter was started")

    def installed_copy(self, original_dist, batch):
        """What a target holds after COPY *.*: every file of the source and the batch."""
        expected = {name: data for name, data in original_dist.items()}
        expected["INSTALL.BAT"] = (None, batch)
        return expected

    def assert_holds(self, folder_snapshot, expected):
        self.assertEqual(sorted(folder_snapshot), sorted(expected))
        for name, (mode, data) in expected.items():
            with self.subTest(file=name):
                got_mode, got = folder_snapshot[name]
                self.assertEqual(got, data)
                if mode is not None:
                    self.assertEqual(got_mode, mode)


class DialogueTest(InstallerTestCase):
    def test_intro_then_the_first_question_after_the_wait(self):
        world, run = self.outcome("held")
        self.assert_intro(run.screens["intro"], world)
        self.assert_intro(run.screens["first"], world, first_question=True)
        waited = run.first_seen - run.started
        print(f"\n[figure] first question seen {waited:.2f} s after the command was typed",
              file=sys.stderr)
        self.assertGreaterEqual(waited, WAIT_SECONDS - 0.01)
        self.assertLess(waited, WAIT_SECONDS + 5 * timeout_scale())

    def test_confirmation_shows_the_drive_and_gazetik(self):
        for name, drive, shown in [("held", "C:", "C:\\GAZETIK"), ("drive_d", "d:", "d:\\GAZETIK"),
                                   ("drive_empty_abort_n", "", "\\GAZETIK")]:
            with self.subTest(name):
                _world, run = self.outcome(name)
                self.assert_drive_dialogue(run.screens["continue"], drive, shown)

    def test_interpreter_gets_the_batch_file_and_the_terminal(self):
        world, run = self.outcome("held")
        batch = batch_bytes("C:\\gazetik")
        self.assertEqual(len(batch), 37)
        self.assertEqual(world.recorded("batch"), batch)
        self.assertEqual(world.recorded("args"), b"/C\nINSTALL.BAT\n")
        self.assertEqual(world.recorded("cwd").decode().strip(), world.dist)
        # While the interpreter runs the terminal is as install found it.
        self.assertEqual(world.recorded("stty").decode().strip(), run.stty_before)
        state = run.terminal_during
        self.assertEqual((state["scroll_top"], state["scroll_bottom"]), (1, 25))
        self.assertTrue(state["cursor_visible"])
        screen = run.screens["interpreter"]
        assert_row(screen, 1, WORKING, fg=YELLOW, bg=BLACK, ink_only=True)
        self.assertEqual(screen.find("test interpreter ran INSTALL.BAT"), (2, 1), screen.render())

    def test_finished_screen_and_the_batch_file_gone(self):
        world, run = self.outcome("held")
        self.assertEqual(run.status, 0)
        self.assertEqual(run.stty_after, run.stty_before)
        self.assert_only_rows(run.screens["end"], [(1, FINISHED, WHITE)])
        after = world.snapshot()
        self.assertEqual(after["dist"], world.original["dist"])
        self.assertEqual(sorted(os.listdir(world.c)), ["GAZETIK"])
        self.assertEqual(after["d"], {})

    def test_drive_d_installs_into_drive_d(self):
        world, run = self.outcome("drive_d")
        self.assertEqual(run.status, 0)
        self.assertEqual(world.recorded("batch"), batch_bytes("d:\\gazetik"))
        self.assertEqual(os.listdir(world.d), ["GAZETIK"])
        self.assertEqual(os.listdir(world.c), [])

    def test_n_at_the_first_question_gives_the_missing_files_ending(self):
        for name in ["first_n", "early_n"]:
            with self.subTest(name):
                world, run = self.outcome(name)
                self.assertNotIn("drive", run.screens)
                self.assert_missing_files_ending(run)
                self.assert_nothing_written(world)

    def test_keys_typed_during_the_wait_become_the_first_answer(self):
        world, run = self.outcome("early_n")
        # Nothing echoes during the wait; the key shows once the question is asked.
        self.assert_intro(run.screens["waiting"], world)
        assert_row(run.screens["first"], 13, FIRST + "n", fg=LIGHT_RED, bg=BLACK, ink_only=True)

    def test_other_answers_at_continue_give_the_missing_files_ending(self):
        for name in ["first_no_continue_yes", "first_x_continue_q", "both_empty"]:
            with self.subTest(name):
                world, run = self.outcome(name)
                # Every first answer but "n" and "N" went on to the drive question.
                assert_row(run.screens["drive"], 1, DRIVE, fg=WHITE, bg=BLACK, ink_only=True)
                self.assert_missing_files_ending(run)
                self.assert_nothing_written(world)

    def test_no_at_continue_aborts(self):
        for name, drive, shown, answer in [("abort_N", "C:", "C:\\GAZETIK", "N"),
                                           ("drive_empty_abort_n", "", "\\GAZETIK", "n")]:
            with self.subTest(name):
                world, run = self.outcome(name)
                screen = run.screens["end"]
                self.assertEqual(run.status, 0)
                self.assert_drive_dialogue(screen, drive, shown, answer)
                assert_row(screen, 6, "Install Aborted", fg=WHITE, bg=BLACK, ink_only=True)
                assert_row(screen, 7, "$ ")
                self.assertEqual(screen.text().count("Install Aborted"), 1)
                self.assert_nothing_written(world)
        self.assertEqual(gazetik_at_the_root(), ROOT_ENTRIES)

    def test_unusable_drive_answers_stop_at_make_directory(self):
        for name, code in [("drive_letter_alone", 76), ("drive_unset", 68)]:
            with self.subTest(name):
                world, run = self.outcome(name)
                self.assert_error_report(run, code, STEP_SITES["make_directory"])
                self.assert_nothing_written(world)

    def test_ctrl_c_during_the_wait_ends_quietly_after_it(self):
        world, run = self.outcome("break_during_wait")
        self.assertEqual(run.status, 0)
        self.assertEqual(run.stty_after, run.stty_before)
        # The wait is slept out whole; the break is seen at the next text written.
        self.assertGreaterEqual(run.ended - run.started, WAIT_SECONDS - 0.01)
        self.assert_intro(run.screens["end"], world, extra={12: ("$ ", None)})
        self.assert_nothing_written(world)

    def test_ctrl_c_in_the_interpreter_ends_it_and_install_reports_it(self):
        world, run = self.outcome("break_in_interpreter")
        screen = run.screens["end"]
        self.assertNotEqual(run.status, 0, screen.render())
        self.assertEqual(run.stty_after, run.stty_before)
        # The interrupted copy is a failure of run_shell, never "Finished".
        self.assert_error_report(run, run.status, STEP_SITES["run_shell"])
        self.assertEqual(world.snapshot()["dist"]["INSTALL.BAT"][1], batch_bytes("C:\\gazetik"))

    def test_long_current_directory_starts_a_row_of_its_own(self):
        world, run = self.outcome("long_dir")
        self.assertEqual(len(world.dist), 64)
        rows = {1: INTRO[0][1:], 3: INTRO[1][1:], 4: ("Files should be in the", WHITE),
                5: (world.dist + " directory:", WHITE), 12: INTRO[-1][1:],
                14: (FIRST, LIGHT_RED)}
        rows.update({r + 1: (t, fg) for r, t, fg in INTRO[2:-1]})
        self.assert_screen(run.screens["first"], rows)
        self.assert_missing_files_ending(run)

    def test_long_drive_answer_wraps_and_the_target_starts_a_row(self):
        world, run = self.outcome("long_drive")
        answer = "d:\\" + "x" * 50
        self.assertEqual(run.status, 0)
        self.assert_screen(run.screens["end"], {
            1: (DRIVE + answer[:13], WHITE), 2: (answer[13:], WHITE),
            4: ("Gazetik Will Be Installed on", WHITE), 5: (answer + "\\GAZETIK", WHITE),
            7: (CONTINUE + "n", WHITE), 8: ("Install Aborted", WHITE), 9: ("$ ", None)})
        self.assert_nothing_written(world)

    def test_drive_c_without_its_variable_is_the_home_directory(self):
        world, run = self.outcome("drive_c_unset")
        self.assertEqual(run.status, 0, run.screens["end"].render())
        self.assertEqual(run.home, {"GAZETIK": True})
        self.assertEqual(world.recorded("batch"), batch_bytes("C:\\gazetik"))
        self.assertEqual(world.snapshot(), world.original)
        self.assertEqual(os.listdir(world.c), [])

    def test_interpreter_failures_are_reported_not_finished(self):
        for name, code in [("interpreter_fails", 29), ("interpreter_missing", 53)]:
            with self.subTest(name):
                world, run = self.outcome(name)
                self.assert_error_report(run, code, STEP_SITES["run_shell"])
                # The batch file stays, complete, and the target stays empty.
                files = world.snapshot()
                self.assertEqual(files["dist"]["INSTALL.BAT"][1], batch_bytes("C:\\gazetik"))
                self.assertEqual(os.listdir(os.path.join(world.c, "GAZETIK")), [])


class RealInstallTest(InstallerTestCase):
    @classmethod
    def setUpClass(cls):
        require_interpreter()

    def test_install_copies_every_file(self):
        world, runs = self.outcome("real")
        run = runs["first"]
        self.assertEqual(run.status, 0, run.screens["end"].render())
        self.assertEqual(run.stty_after, run.stty_before)
        self.assert_only_rows(run.screens["end"], [(1, FINISHED, WHITE)])
        after = runs["after_first"]
        self.assertEqual(after["dist"], world.original["dist"])  # INSTALL.BAT is gone
        self.assertEqual(sorted(os.listdir(world.c)), ["GAZETIK"])
        self.assert_holds(after["c"], {
            os.path.join("GAZETIK", name): value
            for name, value in self.installed_copy(world.original["dist"],
                                                   batch_bytes("C:\\gazetik")).items()})

    def test_installed_gazetik_runs(self):
        world, runs = self.outcome("real")
        self.assertEqual(runs["usage"].status, 0)
        self.assertTrue(runs["usage_screen"].contains("Usage: GAZETIK <BBS NAME>, <INFO>"),
                        runs["usage_screen"].render())
        self.assertEqual(runs["after_usage"], runs["after_first"])

    def test_second_install_to_the_same_drive_stops_with_75(self):
        world, runs = self.outcome("real")
        self.assert_error_report(runs["second"], 75, STEP_SITES["make_directory"])
        self.assertEqual(runs["after_second"], runs["after_first"])

    def test_installed_install_finds_its_interpreter(self):
        world, runs = self.outcome("real")
        run = runs["from_installed"]
        installed = os.path.join(world.c, "GAZETIK")
        self.assertEqual(run.status, 0, run.screens["end"].render())
        assert_row(run.screens["intro"], 4, f"Files should be in the {installed} directory:",
                   fg=WHITE, bg=BLACK, ink_only=True)
        self.assert_drive_dialogue(run.screens["continue"], "d:", "d:\\GAZETIK")
        self.assert_only_rows(run.screens["end"], [(1, FINISHED, WHITE)])
        # The copy in C held the first run's INSTALL.BAT; the new one replaced it there,
        # went along into D and was removed from C again.
        source = {os.path.relpath(name, "GAZETIK"): value
                  for name, value in runs["after_second"]["c"].items()}
        del source["INSTALL.BAT"]
        after = world.snapshot()
        self.assertEqual(after["c"], {os.path.join("GAZETIK", n): v for n, v in source.items()})
        self.assert_holds(after["d"], {
            os.path.join("GAZETIK", name): value
            for name, value in self.installed_copy(source, batch_bytes("d:\\gazetik")).items()})

    def test_left_over_lower_case_batch_file_is_the_one_used(self):
        world, run = self.outcome("stale_batch")
        self.assertEqual(run.status, 0, run.screens["end"].render())
        # install.BAT, INSTALL.BAT and install.bat were one file: written over whole,
        # run, copied along under its own name and removed.
        files = world.snapshot()
        self.assertEqual(files["dist"], world.original["dist"])
        expected = self.installed_copy(world.original["dist"], None)
        del expected["INSTALL.BAT"]
        expected["install.bat"] = (None, batch_bytes("C:\\gazetik"))
        self.assert_holds(files["c"], {os.path.join("GAZETIK", n): v for n, v in expected.items()})

    def test_failed_copy_is_reported_with_the_interpreters_code(self):
        world, run = self.outcome("copy_fails")
        self.assert_error_report(run, 61, STEP_SITES["run_shell"])
        # The interpreter's own complaint comes first, then the report.
        screen = run.screens["end"]
        complaint = screen.find("Insufficient disk space")
        self.assertTrue(complaint, screen.render())
        self.assertLess(complaint[0], screen.find("Error 61 at pgm-ctr")[0], screen.render())
        self.assertEqual(world.snapshot()["dist"]["INSTALL.BAT"][1], batch_bytes("C:\\gazetik"))


if __name__ == "__main__":
    unittest.main()
