"""The fault and signal matrix, end to end in tmux: both programs, each stopped at its
first, a middle and its last prompt, then hit by Ctrl-C, SIGTERM, SIGHUP, SIGTSTP and
SIGCONT, a resize, or the terminal going away (while it waits, or while it is stopped).

Break-like faults (Ctrl-C, SIGTERM, SIGHUP) must end the run quietly: exit status 0, the
terminal's modes as found (stty -g inside the calling script), the screen as it was with
no message, no file written or left behind, the process gone within a second. A stop must give the
terminal back in the modes found (read while the job is stopped, under a job-controlling
script, since an interactive shell would repair them), and the continue must take it
again and redraw the grid over whatever the screen shows; a resize must redraw it too.
Either way nothing typed is lost and the run goes on to its normal end. A hang-up must
end the process within a second with nothing written, also when the job was stopped
(the shell then sends it SIGHUP and SIGCONT).

Every case runs in its own pane and folder; they all run at once, since each install
waits five seconds before its first question. The outcomes are printed as a table."""

import os
import shutil
import signal
import sys
import tempfile
import traceback
import unittest
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field

from fault_support import (
    StopScript, describe_change, format_table, hidden_entries, process_state, time_until_gone,
    tree, wait_state,
)
from tmux_harness import TmuxPane, bin_path, q, read_bytes, render_screen, write_bytes

BOARD = "Matrix Board"
GONE_WITHIN = 1.0  # seconds from the fault to the end of the process
RESIZED = (70, 24)  # narrower than the grid and one row short of it
WORKERS = 12
SCRIBBLE = b"\x1b[H\x1b[2J\x1b[7mscribbled over by someone else\x1b[0m"
OLD_BULLETIN = b"@CLS@\r\n@X0Flast week's news\r\n"
INSTALL_FIRST = "Do You Have All Them There Files In This Directory (Y/N)? "
INSTALL_DRIVE = "What Drive Do You Want This Program Installed On ( C:, D:, Etc..)? "
INSTALL_CONTINUE = "Continue (Y/N)? "


@dataclass
class Prompt:
    row: int
    text: str


@dataclass
class Program:
    name: str
    prompts: list  # every prompt of the dialogue, in order
    answers: list  # the answer typed at each
    tested: dict  # label -> prompt index
    first_wait: float  # seconds until the first prompt can show


GAZETIK = Program(
    name="gazetik",
    prompts=[Prompt(6, "1>")] + [Prompt(9 + n, f"{n:2}>") for n in range(1, 11)],
    answers=["Matrix heading"] + [f"body line {n}" for n in range(1, 11)],
    tested={'heading "1>"': 0, "body line 5": 5, "body line 10": 10},
    first_wait=5.0,
)
INSTALL = Program(
    name="install",
    prompts=[Prompt(13, INSTALL_FIRST), Prompt(1, INSTALL_DRIVE), Prompt(5, INSTALL_CONTINUE)],
    answers=["Y", "C:", "N"],  # ends with "Install Aborted": nothing is created
    tested={"first question": 0, "drive question": 1, "Continue question": 2},
    first_wait=20.0,  # five seconds of waiting, on a machine busy with the other cases
)
FAULTS = ["Ctrl-C", "SIGTERM", "SIGHUP", "SIGTSTP+SIGCONT", "resize", "hang-up",
          "SIGTSTP+hang-up"]
HANG_UPS = {"hang-up", "SIGTSTP+hang-up"}
BREAKS = {"Ctrl-C", "SIGTERM", "SIGHUP"}


def split_answer(answer):
    """What is typed before the fault and what after: nothing typed may be lost."""
    cut = max(1, len(answer) - 1)
    return answer[:cut], answer[cut:]


class Folder:
    """The case's files: gazetik's current directory, or install's copy of dist/ and an
    empty drive C. `watched` are the trees that must not change."""

    def __init__(self, program, prompt_index):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="gzfm-", dir="/tmp"))
        self.env = {}
        if program is GAZETIK:
            self.cwd = os.path.join(self.root, "work")
            os.mkdir(self.cwd)
            if prompt_index == 5:  # the middle prompt finds an old bulletin to keep
                write_bytes(os.path.join(self.cwd, "TOWNCRY.BBS"), OLD_BULLETIN)
            self.command = f"{q(bin_path('gazetik'))} {q(BOARD)}"
            self.watched = [self.cwd]
        else:
            self.cwd = os.path.join(self.root, "dist")
            shutil.copytree(os.path.dirname(bin_path("install")), self.cwd)
            self.drive = os.path.join(self.root, "c")
            os.mkdir(self.drive)
            self.env = {"GAZETIK_DRIVE_C": self.drive, "COMSPEC": None}
            self.command = "./install"
            self.watched = [self.cwd, self.drive]
        self.before = self.trees()

    def trees(self):
        return [tree(d) for d in self.watched]

    def change(self):
        after = self.trees()
        return "; ".join(describe_change(b, a) for b, a in zip(self.before, after)
                         if b != a) or "unchanged"

    def temporaries(self):
        return [h for d in self.watched for h in hidden_entries(d)]

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


@dataclass
class Outcome:
    program: str
    prompt: str
    fault: str
    text: str = ""
    failures: list = field(default_factory=list)

    def expect(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition


class Case:
    def __init__(self, program, label, fault):
        self.program, self.label, self.fault = program, label, fault
        self.index = program.tested[label]
        self.outcome = Outcome(program.name, label, fault)

    # -- reaching the prompt -------------------------------------------------------

    def wait_at_prompt(self, pane, typed):
        prompt = self.program.prompts[self.index]
        text = prompt.text + typed

        def ready(s):
            return (s.row_text(prompt.row).rstrip() == text.rstrip() and s.cursor_visible
                    and (s.cursor_row, s.cursor_col) == (prompt.row, len(text) + 1))

        timeout = self.program.first_wait + 5
        return pane.wait_for(ready, timeout=timeout, what=f"prompt {prompt.text!r} + {typed!r}")

    def start(self, pane, unmasked=False, command=None):
        command = command or f"clear; {self.folder.command}"
        pending = pane.type_command(command, unmasked=unmasked)
        first = self.program.prompts[0] if self.program is GAZETIK else Prompt(11, "If you")
        pane.wait_for(lambda s: s.row_text(first.row).startswith(first.text),
                      what="the program's first screen")
        self.partial, self.rest = split_answer(self.program.answers[self.index])
        earlier = "".join(a + "\r" for a in self.program.answers[: self.index])
        pane.send_keys(earlier + self.partial)
        waiting = self.wait_at_prompt(pane, self.partial)
        return pending, waiting, pane.wait_process(self.program.name)

    def finish_typing(self, pane):
        later = "".join(a + "\r" for a in self.program.answers[self.index + 1 :])
        pane.send_keys(self.rest + "\r" + later)

    # -- the run -------------------------------------------------------------------

    def run(self):
        self.folder = Folder(self.program, self.index)
        env = dict(self.folder.env)
        if self.fault in HANG_UPS:
            # In a sanitized build LeakSanitizer's check at exit stops the process with
            # ptrace; the SIGHUP and SIGCONT that the kernel sends to the newly orphaned
            # process group can undo that stop, and checker and process then wait for each
            # other for ever. Leaks on this path are left to test_valgrind.
            env["ASAN_OPTIONS"] = "detect_leaks=0"
        pane = TmuxPane(cwd=self.folder.cwd, env=env)
        try:
            pane.start()
            action = {"SIGTSTP+SIGCONT": self.stop_and_continue, "resize": self.resize,
                      "hang-up": self.hang_up, "SIGTSTP+hang-up": self.hang_up}.get(
                          self.fault, self.break_signal)
            action(pane)
        except Exception as error:  # a timeout: the message carries the screen
            self.outcome.failures.append(f"{type(error).__name__}: {error}")
            self.outcome.text = self.outcome.text or "FAILED: " + str(error).split("\n")[0]
            if not isinstance(error, AssertionError):
                self.outcome.failures.append(traceback.format_exc())
        finally:
            pane.close()
            self.folder.remove()
        return self.outcome

    def send_break(self, pane, pid):
        if self.fault == "Ctrl-C":
            pane.send_key("C-c")
        else:
            os.kill(pid, signal.SIGTERM if self.fault == "SIGTERM" else signal.SIGHUP)

    def break_signal(self, pane):
        out = self.outcome
        pending, waiting, pid = self.start(pane, unmasked=True)
        self.send_break(pane, pid)
        gone = time_until_gone(pid, GONE_WITHIN)
        out.expect(gone is not None, f"still running {GONE_WITHIN} s after {self.fault}")
        result = pane.wait_command(pending)
        out.expect(result.status == 0, f"exit status {result.status}, not 0")
        same_modes = out.expect(result.stty_after == result.stty_before,
                                f"stty -g {result.stty_after!r}, found {result.stty_before!r}")
        self.check_terminal_given_back(pane)
        after = pane.capture()
        out.expect(after.lines() == quiet_end_screen(waiting),
                   "the screen changed at the end (a message?)\n" + render_screen(after))
        files = self.check_nothing_written()
        out.text = (f"ended quietly in {gone or 0:.2f} s: status {result.status}, modes "
                    f"{'restored' if same_modes else 'CHANGED'}, files {files}")

    def stop_and_continue(self, pane):
        out = self.outcome
        script = StopScript(self.folder.root, f"clear; {self.folder.command}")
        pending, waiting, pid = self.start(pane, command=script.command())
        found = pane.prompts()[pending.prompts_before - 1][1]
        os.kill(pid, signal.SIGTSTP)
        status, stopped_modes = script.wait_stopped()
        out.expect(process_state(pid) == "T", f"not stopped: state {process_state(pid)}")
        out.expect(status == 128 + signal.SIGTSTP, f"the job ended with {status}, not a stop")
        given_back = out.expect(stopped_modes == found,
                                f"stopped in modes {stopped_modes!r}, found {found!r}")
        self.check_terminal_given_back(pane)
        scribble(pane)  # as a shell would while the job is stopped
        script.go()  # fg: SIGCONT, with the terminal the job's again
        wait_state(pid, {"S", "R"}, 2.0)
        self.expect_redrawn(pane, waiting.lines(), waiting)
        self.finish_typing(pane)
        result = pane.wait_command(pending)
        end_modes = script.stty("end")
        same_modes = out.expect(end_modes == found,
                                f"ended in modes {end_modes!r}, found {found!r}")
        out.expect(result.status == 0, f"exit status {result.status}, not 0")
        normal = self.check_normal_end(pane)
        out.text = (f"stopped with modes {'restored' if given_back else 'NOT RESTORED'}; "
                    f"continued: grid redrawn, ran to its end: status {result.status}, modes "
                    f"{'restored' if same_modes else 'CHANGED'}, {normal}")

    def resize(self, pane):
        out = self.outcome
        pending, waiting, _pid = self.start(pane, unmasked=True)
        scribble(pane)  # the terminal may show anything after a resize
        pane.resize(*RESIZED)
        self.expect_redrawn(pane, cropped(waiting.lines(), *RESIZED), waiting)
        self.finish_typing(pane)
        result = pane.wait_command(pending)
        same_modes = out.expect(result.stty_after == result.stty_before,
                                f"stty -g {result.stty_after!r}, found {result.stty_before!r}")
        out.expect(result.status == 0, f"exit status {result.status}, not 0")
        normal = self.check_normal_end(pane)
        out.text = (f"grid redrawn at {RESIZED[0]}x{RESIZED[1]}, ran to its end: status "
                    f"{result.status}, modes {'restored' if same_modes else 'CHANGED'}, {normal}")

    def hang_up(self, pane):
        out = self.outcome
        pending, _waiting, pid = self.start(pane, unmasked=False)
        if self.fault == "SIGTSTP+hang-up":  # stopped, with the shell holding the terminal
            os.kill(pid, signal.SIGTSTP)
            wait_state(pid, {"T"}, 2.0)
            pane.wait_prompt(pending.prompts_before)
        pane.hangup()
        gone = time_until_gone(pid, GONE_WITHIN)
        out.expect(gone is not None, f"still running {GONE_WITHIN} s after the hang-up "
                                     f"(state {process_state(pid)})")
        files = self.check_nothing_written()
        out.text = f"gone in {gone or 0:.2f} s, files {files}"

    # -- checks ----------------------------------------------------------------------

    def check_terminal_given_back(self, pane):
        state = pane.terminal_state()
        given_back = (state["wrap"], state["cursor_visible"], state["scroll_top"],
                      state["scroll_bottom"]) == (True, True, 1, state["height"])
        self.outcome.expect(given_back, f"terminal not given back: {state}")

    def check_nothing_written(self):
        change = self.folder.change()
        self.outcome.expect(change == "unchanged", f"files: {change}")
        temporaries = self.folder.temporaries()
        self.outcome.expect(not temporaries, f"temporary files left: {temporaries}")
        return change

    def expect_redrawn(self, pane, lines, waiting):
        prompt = self.program.prompts[self.index]
        row = waiting.cursor_row
        col = min(waiting.cursor_col, pane.width)

        def redrawn(s):
            return s.lines() == lines and (s.cursor_row, s.cursor_col) == (row, col) and \
                s.cursor_visible

        pane.wait_for(redrawn, what=f"the grid redrawn at prompt {prompt.text!r}")

    def check_normal_end(self, pane):
        """The run's own end: the bulletin written, or "Install Aborted" with nothing
        created. Returns a short text for the table."""
        out = self.outcome
        temporaries = self.folder.temporaries()
        out.expect(not temporaries, f"temporary files left: {temporaries}")
        if self.program is GAZETIK:
            path = os.path.join(self.folder.cwd, "TOWNCRY.BBS")
            lines = read_bytes(path).split(b"\r\n") if os.path.exists(path) else []
            typed = [a.encode() for a in self.program.answers]
            good = out.expect(len(lines) == 22 and lines[4] == f"@X0E{BOARD} NewsLetter".encode()
                              and lines[6] == b"@X0F" + typed[0]
                              and [x[4:] for x in lines[8:18]] == typed[1:],
                              f"TOWNCRY.BBS is not the typed newsletter: {lines}")
            return "TOWNCRY.BBS written whole" if good else "TOWNCRY.BBS WRONG"
        screen = pane.capture()
        aborted = out.expect(screen.row_text(6).startswith("Install Aborted")
                             and screen.row_text(3).startswith(
                                 "Gazetik Will Be Installed on C:\\GAZETIK"),
                             "no \"Install Aborted\" after C:\n" + render_screen(screen))
        change = self.folder.change()
        out.expect(change == "unchanged", f"files: {change}")
        return ("\"Install Aborted\", nothing created" if aborted and change == "unchanged"
                else "WRONG END")


def scribble(pane):
    """Writes over the screen behind the program's back."""
    with open(pane.pane_tty, "wb", buffering=0) as tty:
        tty.write(SCRIBBLE)


def quiet_end_screen(waiting):
    """The waiting screen with the shell's prompt at the start of the row below the
    program's cursor (at the cursor when it stood at column 1)."""
    lines = waiting.lines()
    row, col = waiting.cursor_row, waiting.cursor_col
    if col != 1:
        row += 1
    line = lines[row - 1]
    lines[row - 1] = "$ " + line[2:]
    return lines


def cropped(lines, width, height):
    return [line[:width] for line in lines[:height]]


def run_matrix():
    cases = [Case(program, label, fault) for program in (INSTALL, GAZETIK)
             for label in program.tested for fault in FAULTS]
    with ThreadPoolExecutor(WORKERS) as pool:
        return list(pool.map(Case.run, cases))


def outcome_table(outcomes):
    rows = [(o.program, o.prompt, o.fault, ("" if not o.failures else "FAIL: ") + o.text)
            for o in outcomes]
    order = {f: i for i, f in enumerate(FAULTS)}
    rows.sort(key=lambda r: (r[0] != "gazetik", order[r[2]]))
    return format_table(("program", "prompt", "fault", "outcome"), rows)


class FaultMatrixTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.outcomes = run_matrix()
        print("\n[fault matrix]\n" + outcome_table(cls.outcomes), file=sys.stderr)

    def check(self, faults):
        for o in self.outcomes:
            if o.fault in faults:
                with self.subTest(program=o.program, prompt=o.prompt, fault=o.fault):
                    self.assertEqual(o.failures, [], "\n".join(o.failures))

    def test_break_signals_end_quietly_and_restore_the_terminal(self):
        self.check(BREAKS)

    def test_stop_then_continue_redraws_and_runs_on(self):
        self.check({"SIGTSTP+SIGCONT"})

    def test_resize_redraws_and_runs_on(self):
        self.check({"resize"})

    def test_hang_up_ends_at_once_without_writing(self):
        self.check(HANG_UPS)


if __name__ == "__main__":
    unittest.main()
