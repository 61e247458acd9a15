"""Both programs end to end under valgrind's memcheck, in tmux: the newsletter with its
eleven answers, a Ctrl-C and a hang-up at a prompt, a whole install (the interpreter
that it starts is traced too) and an install that ends in a run-time error; and gzedit
editing, previewing and saving a new bulletin. Every
process must end with no memory error and no leak. The runs go side by side; together
they take about as long as the installer's five-second wait."""

import os
import re
import shutil
import sys
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

from tmux_harness import TmuxPane, bin_path, q, read_bytes, render_screen, timeout_scale

VALGRIND = shutil.which("valgrind")
FIRST_QUESTION = "Do You Have All Them There Files In This Directory (Y/N)? "
ERRORS = re.compile(rb"ERROR SUMMARY: (\d+) errors")
LOST = re.compile(rb"(definitely|indirectly|possibly) lost: ([\d,]+) bytes")
IN_USE = re.compile(rb"in use at exit: ([\d,]+) bytes")


def gazetik_newsletter(pane):
    pane.wait_for(lambda s: s.row_text(6).startswith("1>") and s.cursor_visible, timeout=30)
    pane.send_keys("".join(f"line {n}, more\r" for n in range(11)))


def gazetik_at_body_line_5(pane):
    pane.wait_for(lambda s: s.row_text(6).startswith("1>") and s.cursor_visible, timeout=30)
    pane.send_keys("head\rb1\rb2\rb3\rb4\rpart")
    pane.wait_for(lambda s: s.row_text(14).startswith(" 5>part"))


def gazetik_break(pane):
    gazetik_at_body_line_5(pane)
    pane.send_key("C-c")


def gzedit_edit_preview_save(pane):
    pane.wait_for(lambda s: s.row_text(6).startswith("1>") and s.cursor_visible, timeout=30)
    pane.send_keys("heading")
    pane.send_key("Down")
    pane.send_keys("body")
    pane.wait_for(lambda s: s.row_text(10).startswith(" 1>body"), timeout=30)
    pane.send_key("F5")
    pane.wait_for(lambda s: s.contains("Press a key to go on"), timeout=30)
    pane.send_keys("q")
    pane.wait_for(lambda s: s.row_text(10).startswith(" 1>body") and s.cursor_visible,
                  timeout=30)
    pane.send_key("C-s")
    pane.wait_for(lambda s: s.row_text(21).startswith("Saved."), timeout=30)
    pane.send_key("C-q")


def install_answers(*answers):
    def drive(pane):
        pane.wait_for(lambda s: s.row_text(13).startswith(FIRST_QUESTION), timeout=30)
        pane.send_keys("".join(a + "\r" for a in answers))
    return drive


def existing_gazetik(c):
    os.mkdir(os.path.join(c, "GAZETIK"))


@dataclass
class Scenario:
    what: str
    program: str
    drive: object  # types the answers, given the pane
    status: int  # None: the terminal goes away, so nobody sees a status
    text: str = None  # shown at the end
    processes: int = 1  # traced by valgrind, the interpreter included
    prepare: object = None  # given drive C's folder


SCENARIOS = [
    Scenario("gazetik newsletter", "gazetik", gazetik_newsletter, 0),
    Scenario("gazetik Ctrl-C at body line 5", "gazetik", gazetik_break, 0),
    Scenario("gazetik hang-up at body line 5", "gazetik", gazetik_at_body_line_5, None),
    Scenario("install to drive C", "install", install_answers("Y", "C:", "Y"), 0,
             "Finished With Install! ENJOY!", processes=2),
    Scenario("install onto an existing GAZETIK", "install", install_answers("Y", "C:", "Y"),
             75, "Error 75 at pgm-ctr: 31", prepare=existing_gazetik),
    Scenario("gzedit edit, preview and save", "gzedit", gzedit_edit_preview_save, 0),
]


def wait_for_reports(logs, count, timeout=20):
    """valgrind writes its summary as the process ends."""
    deadline = time.monotonic() + timeout * timeout_scale()
    while time.monotonic() < deadline:
        names = os.listdir(logs)
        if len(names) >= count and all(
                ERRORS.search(read_bytes(os.path.join(logs, n))) for n in names):
            return
        time.sleep(0.1)


def run_scenario(scenario):
    root = os.path.realpath(tempfile.mkdtemp(prefix="gzvg-", dir="/tmp"))
    logs, work, c = (os.path.join(root, d) for d in ("logs", "work", "c"))
    for d in (logs, c):
        os.mkdir(d)
    if scenario.program == "install":
        shutil.copytree(os.path.dirname(bin_path("install")), work)
        command = "./install"
    elif scenario.program == "gzedit":
        os.mkdir(work)
        command = f"{q(bin_path('gzedit'))} -n 'Valgrind Board'"
    else:
        os.mkdir(work)
        command = f"{q(bin_path('gazetik'))} 'Valgrind Board'"
    if scenario.prepare:
        scenario.prepare(c)
    valgrind = (f"{q(VALGRIND)} --leak-check=full --error-exitcode=99 --trace-children=yes "
                f"--log-file={q(os.path.join(logs, 'vg.%p'))}")
    result = screen = None
    with TmuxPane(cwd=work, env={"GAZETIK_DRIVE_C": c, "COMSPEC": None}) as pane:
        pending = pane.type_command(f"clear; {valgrind} {command}", unmasked=True)
        scenario.drive(pane)
        if scenario.status is None:
            pane.hangup()
            wait_for_reports(logs, scenario.processes)
        else:
            result = pane.wait_command(pending, timeout=60)
            screen = pane.capture()
    reports = [read_bytes(os.path.join(logs, n)) for n in sorted(os.listdir(logs))]
    shutil.rmtree(root, ignore_errors=True)
    return result, screen, reports


def summary(report):
    """(errors, lost bytes, bytes in use at exit) from one process's valgrind log."""
    errors = sum(int(n) for n in ERRORS.findall(report))
    lost = sum(int(n.replace(b",", b"")) for _kind, n in LOST.findall(report))
    in_use = sum(int(n.replace(b",", b"")) for n in IN_USE.findall(report))
    return errors, lost, in_use


def sanitized_build():
    """AddressSanitizer's binaries cannot run under valgrind."""
    try:
        return b"__asan_init" in read_bytes(bin_path("gazetik"))
    except (OSError, RuntimeError):
        return False


@unittest.skipUnless(VALGRIND, "valgrind is not installed")
@unittest.skipIf(sanitized_build(), "the programs are built with AddressSanitizer")
class ValgrindTest(unittest.TestCase):
    def test_no_memory_error_or_leak_on_any_path(self):
        with ThreadPoolExecutor(len(SCENARIOS)) as pool:
            results = list(pool.map(run_scenario, SCENARIOS))
        for scenario, (result, screen, reports) in zip(SCENARIOS, results):
            figures = [summary(r) for r in reports]
            status = result.status if result else "none (no terminal)"
            print(f"\n[valgrind] {scenario.what}: status {status}; per process (errors, bytes "
                  f"lost, bytes in use at exit): {figures}", file=sys.stderr)
            with self.subTest(scenario.what):
                logs = b"\n".join(reports).decode(errors="replace")
                self.assertEqual(len(reports), scenario.processes, logs)
                self.assertTrue(all(ERRORS.search(r) for r in reports), logs)
                self.assertEqual([f[:2] for f in figures], [(0, 0)] * scenario.processes, logs)
                if result is None:
                    continue
                self.assertEqual(result.status, scenario.status, render_screen(screen))
                self.assertEqual(result.stty_after, result.stty_before)
                if scenario.text:
                    self.assertIn(scenario.text, screen.text(), render_screen(screen))

if __name__ == "__main__":
    unittest.main()
