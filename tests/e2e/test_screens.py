"""GAZETIK's start, dispatch and fixed screens on a real terminal, and how it leaves it."""

import glob
import os
import re
import shlex
import shutil
import signal
import subprocess
import unittest

import screen_model as sm
from tmux_harness import (
    TmuxPane, assert_row, assert_spans, bin_path, make_workdir, read_bytes, render_screen,
    without_strings, write_bytes,
)

OLD_TIME = 978307200  # 2001-01-01: an mtime that no run of ours could give
OLD_BULLETIN = b"An old bulletin\r\nthat no screen may touch\r\n"
ELEVEN_ANSWERS = b"".join(b"%s\r" % a for a in [b"Head"] + [b"body %d" % n for n in range(1, 11)])


def gazetik():
    return bin_path("gazetik")


def shell_env():
    """The programs' folder first on PATH, so command lines say just `gazetik`."""
    path = os.environ.get("PATH", "/usr/bin:/bin")
    return {"PATH": f"{os.path.dirname(gazetik())}:{path}"}


def bash_word(arg):
    """arg as one bash word; control bytes go in $'\\xNN' form, never raw to readline."""
    if all(32 <= ord(ch) < 127 for ch in arg):
        return shlex.quote(arg)
    body = "".join(ch if 32 <= ord(ch) < 127 and ch not in "\\'" else f"\\x{ord(ch):02x}"
                   for ch in arg)
    return f"$'{body}'"


def gazetik_command(args):
    return " ".join(["gazetik"] + [bash_word(a) for a in args])


def old_bulletin(directory):
    """An existing TOWNCRY.BBS with an old mtime; returns a function that proves it unchanged."""
    path = os.path.join(directory, "TOWNCRY.BBS")
    write_bytes(path, OLD_BULLETIN)
    os.utime(path, (OLD_TIME, OLD_TIME))
    return lambda: (read_bytes(path), os.stat(path).st_mtime_ns)


def class_pane(cls, **kwargs):
    pane = TmuxPane(env=shell_env(), **kwargs)
    pane.start()
    cls.addClassCleanup(pane.close)
    return pane


def class_workdir(cls):
    path = make_workdir()
    cls.addClassCleanup(shutil.rmtree, path, True)
    return path


def wait_for_entry_screen(pane):
    """The entry screen waits at the heading prompt, its modes switched; returns the pid."""
    pid = pane.wait_process("gazetik")
    pane.wait_for(lambda s: s.row_text(1).startswith(sm.ENTRY_TITLE)
                  and s.row_text(6).startswith("1>") and s.cursor_visible, what="the entry screen")
    pane.wait_for_tty("-icanon", "-echo")
    return pid


# ---------------------------------------------------------------------------
# Fidelity: the pane shows what the grid rules and the screens' texts give


def earlier_lines(count, width):
    """Shell output that fills the rows above the cursor, wider than the grid when it can."""
    length = min(width - 20, 100)
    return [f"earlier {n:02d} ".ljust(length - 3, ".") + f"|{n:02d}" for n in range(1, count + 1)]


SCREENS = [  # name, arguments, expected screen from a Console
    ("usage", [], lambda console, compiled: sm.usage(console)),
    ("information", ["INFO"], lambda console, compiled: sm.information(console, compiled)),
    ("pepsi", ["pepsi"], lambda console, compiled: sm.pepsi(console)),
]


class ScreenFidelityTest(unittest.TestCase):
    """One viewer pane, resized for each geometry: the rendered view shows erased colours."""

    @classmethod
    def setUpClass(cls):
        cls.work = class_workdir(cls)
        cls.bulletin = staticmethod(old_bulletin(cls.work))
        cls.status_file = os.path.join(cls.work, "status")
        cls.pane = class_pane(cls, width=80, height=25, viewer=True, cwd=cls.work)
        _, screen = cls.run_held("clear; gazetik INFO")
        cls.compiled_using = screen.row_text(3).rstrip()

    @classmethod
    def run_held(cls, cmdline):
        """Runs cmdline and holds the shell (a silent read) so that the screen stays as the
        program left it; returns (exit status, rendered screen)."""
        if os.path.exists(cls.status_file):
            os.remove(cls.status_file)
        pending = cls.pane.type_command(f"{cmdline}; echo $? > status; read -r -t 20 _")
        status = sm.wait_until(lambda: os.path.exists(cls.status_file)
                               and read_bytes(cls.status_file).strip(), f"{cmdline!r} to end", 10)
        screen = cls.pane.capture(rendered=True)
        cls.pane.send_key("Enter")
        cls.pane.wait_command(pending)
        return int(status), screen

    def assert_cells(self, expected, screen, cells, what):
        differences = sm.compare(expected, screen, cells)
        if differences:
            self.fail(f"{what}: {len(differences)} cells differ\n{sm.describe(differences)}\n"
                      f"{render_screen(screen)}\n{sm.render_expected(expected)}")

    def check_geometry(self, width, height, earlier):
        sm.resize(self.pane, width, height)
        lines = earlier_lines(earlier, width)
        earlier_text = "".join(f"{line}\n" for line in lines)
        write_bytes(os.path.join(self.work, "earlier.txt"), earlier_text.encode())
        before = self.bulletin()
        for name, args, build in SCREENS:
            with self.subTest(screen=name):
                show = "cat earlier.txt; " if earlier else ""
                status, screen = self.run_held(f"clear; {show}{gazetik_command(args)}")
                self.assertEqual(status, 0)
                expected = sm.ExpectedScreen(width, height)
                expected.shell_lines(lines)
                console = sm.Console(expected)
                build(console, self.compiled_using)
                top, grid_width = console.top, console.width

                def in_grid(r, c):
                    return top <= r < top + sm.GRID_ROWS and c <= grid_width

                self.assert_cells(expected, screen, in_grid, f"{name} on {width}x{height}")
                self.assertEqual((screen.cursor_row, screen.cursor_col), expected.cursor)
                self.assertTrue(screen.cursor_visible)
                self.assertEqual(self.bulletin(), before)
                with self.subTest(part="outside the grid"):
                    self.assert_cells(expected, screen, lambda r, c: not in_grid(r, c),
                                      f"{name} on {width}x{height}, outside the grid (only "
                                      "a clear's erase and a row scrolled in reach past it)")

    def test_80x25(self):
        self.check_geometry(80, 25, 0)

    def test_80x24_with_the_cursor_on_the_last_row(self):
        self.check_geometry(80, 24, 23)

    def test_120x40_with_the_cursor_at_the_bottom_after_earlier_output(self):
        self.check_geometry(120, 40, 39)

    def test_132x50_with_rows_below_the_grid_after_earlier_output(self):
        # The grid ends above the terminal's last row: a clear erases each of its rows across
        # the whole width, the earlier lines' text beside the grid included, and no row below.
        self.check_geometry(132, 50, 30)

    def test_60_columns_is_the_40_column_mode(self):
        self.check_geometry(60, 25, 0)

    def test_compiled_using_names_the_compiler_that_built_it(self):
        line = self.compiled_using
        self.assertTrue(line.startswith("Compiled using: ") and len(line) > 17, line)
        build_dir = os.path.dirname(os.path.dirname(gazetik()))
        found = glob.glob(os.path.join(build_dir, "CMakeFiles", "*", "CMakeCXXCompiler.cmake"))
        if not found:
            self.skipTest("no CMake compiler record beside the binary")
        version = re.search(r'CMAKE_CXX_COMPILER_VERSION "([^"]+)"', read_bytes(found[0]).decode())
        self.assertIn(version.group(1), line)

    def test_usage_at_a_shell_prompt(self):
        sm.resize(self.pane, 80, 25)
        self.pane.run("clear")
        self.pane.run("echo first; echo second")
        before, bells, mark = self.bulletin(), self.pane.bell_count(), self.pane.raw_mark()
        result = self.pane.run("gazetik")
        self.assertEqual(result.status, 0)
        self.pane.wait_for_bells(bells + 1)
        self.assertEqual(without_strings(self.pane.raw_settled(mark)).count(b"\x07"), 1)
        self.assertEqual(self.bulletin(), before)

        expected = sm.ExpectedScreen(80, 25)
        expected.shell_lines(["$ echo first; echo second", "first", "second", "$ gazetik"])
        sm.usage(sm.Console(expected))
        row, _ = expected.cursor
        expected.text(row, "$ ")
        expected.cursor = (row, 3)
        screen = self.pane.capture(rendered=True)
        self.assert_cells(expected, screen, None, "usage at a shell prompt")
        self.assertEqual((screen.cursor_row, screen.cursor_col), expected.cursor)


class NoBackColourEraseTest(unittest.TestCase):
    """GNU screen's entry, which has no back-colour erase, in a pane wider than the grid: a
    clear still erases the grid's rows across the whole width, the shell's text beside the
    grid included, in the terminal's own colours past the grid, and paints the grid's
    blanks black inside it."""

    run_held = classmethod(ScreenFidelityTest.run_held.__func__)
    assert_cells = ScreenFidelityTest.assert_cells

    @classmethod
    def setUpClass(cls):
        cls.work = class_workdir(cls)
        cls.status_file = os.path.join(cls.work, "status")
        cls.pane = class_pane(cls, width=120, height=30, viewer=True, cwd=cls.work, term="screen")
        _, screen = cls.run_held("clear; gazetik INFO")
        cls.compiled_using = screen.row_text(3).rstrip()

    def test_a_clear_erases_across_and_paints_the_grid(self):
        lines = earlier_lines(20, 120)  # 100 columns: past the grid
        write_bytes(os.path.join(self.work, "earlier.txt"),
                    "".join(f"{line}\n" for line in lines).encode())
        for name, args, build in SCREENS[1:]:  # the screens that clear
            with self.subTest(screen=name):
                status, screen = self.run_held(f"clear; cat earlier.txt; {gazetik_command(args)}")
                self.assertEqual(status, 0)
                expected = sm.ExpectedScreen(120, 30)
                expected.shell_lines(lines)
                build(sm.Console(expected, back_colour_erase=False), self.compiled_using)
                self.assert_cells(expected, screen, None, f"{name} without bce on 120x30")


# ---------------------------------------------------------------------------
# Dispatch: exact keywords only


DISPATCH = [  # words after gazetik, the way taken
    ([], "usage"),
    (["   "], "usage"),
    (["info"], "information"),
    (["INFO"], "information"),
    (["   info"], "information"),
    (["", "info"], "information"),  # the words join with a blank, which is then skipped
    (["Info"], "board"),
    (["iNFO"], "board"),
    (["info "], "board"),
    (["\tinfo"], "board"),
    (["Pepsi"], "pepsi"),
    (["PEPSI"], "pepsi"),
    (["pepsi"], "pepsi"),
    (["PePsI"], "board"),
    (["PEPSI2"], "board"),
    (["pepsi x"], "board"),
    (["pepsi", "x"], "board"),
    # Only the whole tails --help and --version are options (ToolOptionsTest).
    (["--helper"], "board"),
    (["--help", "x"], "board"),
    (["--HELP"], "board"),
    (["--version2"], "board"),
]


def way_shown(screen):
    first = screen.row_text(1).rstrip()
    if first == sm.ENTRY_TITLE:
        return "board"
    if first == sm.INFORMATION_FIRST_LINE and sm.RULE_39 in screen.row_text(9):
        return "information"
    if first == sm.PEPSI_FIRST_LINE and screen.row_text(8).startswith("and or is"):
        return "pepsi"
    five = list(sm.BANNER + sm.USAGE)
    rows = [screen.row_text(r).rstrip() for r in range(1, screen.height + 1)]
    if any(rows[r : r + 5] == five for r in range(len(rows) - 4)):
        return "usage"
    return None


class DispatchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = class_workdir(cls)
        cls.pane = class_pane(cls, cwd=cls.work)

    def test_dispatch_table(self):
        for args, way in DISPATCH:
            with self.subTest(args=args):
                self.pane.run("clear")  # no screen of the last case may stand there
                pending = self.pane.type_command(gazetik_command(args))
                screen = self.pane.wait_for(lambda s: way_shown(s), what=f"a screen for {args}")
                self.assertEqual(way_shown(screen), way, render_screen(screen))
                if way == "board":
                    self.pane.wait_for_tty("-icanon")
                    self.pane.send_key("C-c")
                result = self.pane.wait_command(pending)
                self.assertEqual(result.status, 0)
                self.assertEqual(os.listdir(self.work), [])

    def test_help_and_version_answer_on_standard_output(self):
        cases = [  # words after gazetik, what standard output begins with
            (["--help"], "Usage: gazetik BBS NAME\n"),
            (["  --help"], "Usage: gazetik BBS NAME\n"),  # leading blanks go, as for info
            (["--version"], "gazetik (Gazetik) "),
        ]
        out = os.path.join(self.work, "out")
        for args, begins in cases:
            with self.subTest(args=args):
                self.pane.run("clear")
                bells, mark = self.pane.bell_count(), self.pane.raw_mark()
                result = self.pane.run(f"{gazetik_command(args)} >out")
                self.assertEqual(result.status, 0)
                text = read_bytes(out).decode()
                os.remove(out)
                self.assertTrue(text.startswith(begins), text)
                # No beep, no banner and the terminal never touched: not even a mode query.
                written = self.pane.raw_settled(mark)
                self.assertEqual(self.pane.bell_count(), bells)
                for sequence in (b"\x07", b"\x1b[6n", b"\x1b[?25l", b"Towncry"):
                    self.assertNotIn(sequence, written)
        # Without any terminal too, as a tool that scripts and man-page makers call.
        proc = subprocess.run(["setsid", "-w", gazetik(), "--version"], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=10)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertRegex(proc.stdout, rb"^gazetik \(Gazetik\) [0-9.]+\n$")

    def test_typed_control_bytes_show_as_glyphs(self):
        self.pane.run("clear")
        pending = self.pane.type_command("gazetik Board")
        wait_for_entry_screen(self.pane)
        bells, mark = self.pane.bell_count(), self.pane.raw_mark()
        typed = b"A\x01B\x09C\x07D\x1aE\x1cF\x0aG"
        shown = "1>" + "".join(sm.GLYPHS.get(b, chr(b)) for b in typed)
        self.pane.send_bytes(typed)
        screen = self.pane.wait_for(lambda s: s.row_text(6).startswith(shown), what=repr(shown))
        assert_row(screen, 6, shown, fg=sm.YELLOW, bg=0, blink=False)
        self.pane.send_key("C-c")
        self.assertEqual(self.pane.wait_command(pending).status, 0)
        written = without_strings(self.pane.raw_settled(mark))
        # LF may move the cursor down; the others have no business on the wire.
        for byte in sorted(set(typed) - set(b"ABCDEFG\n")):
            self.assertNotIn(bytes([byte]), written, f"byte {byte} reached the terminal")
        self.assertEqual(self.pane.bell_count(), bells)
        self.assertEqual(os.listdir(self.work), [])


# ---------------------------------------------------------------------------
# Every way out leaves the terminal as it was found


STATE_KEYS = ("cursor_visible", "wrap", "scroll_top", "scroll_bottom", "alternate", "insert",
              "origin", "keypad")


class TerminalRestoreTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = class_workdir(cls)
        cls.pane = class_pane(cls, cwd=cls.work)
        cls.found = cls.pane.terminal_state()

    def fresh_dir(self):
        return make_workdir(self)

    def assert_left_as_found(self, result):
        self.assertEqual(result.stty_after, result.stty_before, "stty -g")
        self.assert_terminal_modes_as_found()
        # The shell's own output after the program: wraps at the edge, in default colours.
        self.pane.run("clear; printf '%0100d\\n' 0")
        screen = self.pane.capture()
        assert_row(screen, 1, "0" * 80, fg=None, bg=None, blink=False, bold=False)
        assert_row(screen, 2, "0" * 20, fg=None, bg=None, blink=False, bold=False)

    def assert_terminal_modes_as_found(self):
        state = self.pane.terminal_state()
        self.assertEqual({k: state[k] for k in STATE_KEYS}, {k: self.found[k] for k in STATE_KEYS})

    def start_at_entry_screen(self, directory):
        self.pane.run("clear")
        pending = self.pane.type_command(f"cd {shlex.quote(directory)}; gazetik Board",
                                         unmasked=True)
        return pending, wait_for_entry_screen(self.pane)

    def test_fixed_screens(self):
        for args in ([], ["INFO"], ["pepsi"]):
            with self.subTest(args=args):
                result = self.pane.run(f"clear; {gazetik_command(args)}", unmasked=True)
                self.assertEqual(result.status, 0)
                self.assert_left_as_found(result)

    def test_runtime_error_report(self):
        directory = self.fresh_dir()
        os.mkdir(os.path.join(directory, "TOWNCRY.BBS"))  # opening it for output fails: 75
        pending, _ = self.start_at_entry_screen(directory)
        self.pane.send_bytes(ELEVEN_ANSWERS)
        result = self.pane.wait_command(pending)
        self.assertEqual(result.status, 75)
        screen = self.pane.capture()
        assert_row(screen, 19, "10>body 10", fg=sm.YELLOW, bg=0)
        assert_row(screen, 20, "")  # the cursor stood at column 1: one empty line
        report = re.match(r"Error 75 at pgm-ctr: [1-9][0-9]*", screen.row_text(21))
        self.assertIsNotNone(report, render_screen(screen))
        # Light grey on black, no line end of its own: the shell's prompt begins the next
        # row, in the terminal's own colours.
        assert_spans(screen, 21, [(1, report.group(0), sm.LIGHT_GREY, 0)])
        assert_spans(screen, 22, [(1, "$", None, None)])
        self.assertEqual(os.listdir(directory), ["TOWNCRY.BBS"])
        self.assert_left_as_found(result)

    def test_sigterm_at_the_entry_screen(self):
        directory = self.fresh_dir()
        pending, pid = self.start_at_entry_screen(directory)
        os.kill(pid, signal.SIGTERM)
        result = self.pane.wait_command(pending)
        self.assertEqual(result.status, 0)
        self.assertEqual(os.listdir(directory), [])
        self.assert_left_as_found(result)

    def test_stop_and_continue(self):
        directory = self.fresh_dir()
        pending, pid = self.start_at_entry_screen(directory)
        found_stty = self.pane.prompts()[-1][1]
        self.pane.send_keys("Hel")
        self.pane.wait_for_text("1>Hel", row=6)
        os.kill(pid, signal.SIGTSTP)
        sm.wait_until(lambda: stopped(pid), "gazetik to stop")
        # No shell here repairs anything: what shows is what the program left.
        self.assertEqual(self.pane.stty(), found_stty)
        self.assert_terminal_modes_as_found()
        wipe(self.pane)  # whatever ran meanwhile may have drawn over the grid
        self.pane.wait_for(lambda s: not s.text().strip(), what="a wiped screen")
        os.kill(pid, signal.SIGCONT)
        self.pane.wait_for(lambda s: s.row_text(1).startswith(sm.ENTRY_TITLE)
                           and s.row_text(6).startswith("1>Hel"), what="the redrawn entry screen")
        self.pane.send_bytes(b"lo\r" + ELEVEN_ANSWERS[len(b"Head\r"):])
        result = self.pane.wait_command(pending)
        self.assertEqual(result.status, 0)
        self.assertIn(b"Hello", read_bytes(os.path.join(directory, "TOWNCRY.BBS")))
        self.assert_left_as_found(result)

    def test_stop_at_the_shell_and_fg(self):
        directory = self.fresh_dir()
        self.pane.run(f"cd {shlex.quote(directory)}; clear")
        found_stty = self.pane.prompts()[-1][1]
        pending = self.pane.type_command("gazetik Board")
        pid = wait_for_entry_screen(self.pane)
        self.pane.send_keys("Hel")
        self.pane.wait_for_text("1>Hel", row=6)
        os.kill(pid, signal.SIGTSTP)
        status, stty = self.pane.wait_prompt(pending.prompts_before)
        self.assertEqual((status, stty), (128 + signal.SIGTSTP, found_stty))
        self.assertTrue(self.pane.capture().contains("Stopped"))
        self.assert_terminal_modes_as_found()
        resumed = self.pane.type_command("fg")
        # The shell's lines below the prompt are gone: the whole grid is drawn again.
        self.pane.wait_for(lambda s: s.row_text(6).startswith("1>Hel")
                           and s.row_text(5).startswith("Enter Heading Of NewsLetter")
                           and not any(s.row_text(r).strip() for r in range(7, 26)),
                           what="the redrawn entry screen")
        self.pane.wait_for_tty("-icanon", "-echo")
        self.pane.send_bytes(b"lo\r" + ELEVEN_ANSWERS[len(b"Head\r"):])
        result = self.pane.wait_command(resumed)
        self.assertEqual(result.status, 0)
        self.assertIn(b"Hello", read_bytes(os.path.join(directory, "TOWNCRY.BBS")))
        self.pane.run(f"cd {shlex.quote(self.work)}")
        self.assertEqual(self.pane.prompts()[-1][1], found_stty)
        self.assert_terminal_modes_as_found()


def stopped(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("T", "t")
    except OSError:
        return False


def wipe(pane):
    fd = os.open(pane.pane_tty, os.O_WRONLY | os.O_NOCTTY)
    try:
        os.write(fd, b"\x1b[H\x1b[2J")
    finally:
        os.close(fd)


# ---------------------------------------------------------------------------
# Start-up checks


class StartupCheckTest(unittest.TestCase):
    def test_no_controlling_terminal(self):
        proc = subprocess.run(["setsid", "-w", gazetik(), "INFO"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr),
                         (1, b"", b"Requires a terminal\n"))

    def test_dumb_terminal_and_small_terminals(self):
        work = make_workdir(self)
        pane = TmuxPane(width=80, height=25, env=shell_env(), cwd=work)
        pane.start()
        self.addCleanup(pane.close)
        err = os.path.join(work, "err")
        small = b"Requires a terminal of at least 40 columns and 24 rows\n"
        cases = [  # width, height, variables, status, standard error
            (80, 25, "TERM=dumb ", 1, b"Requires a terminal\n"),
            (30, 20, "", 1, small),
            (39, 25, "", 1, small),
            (80, 23, "", 1, small),
            (40, 24, "", 0, b""),
        ]
        for width, height, variables, status, message in cases:
            with self.subTest(size=f"{width}x{height}", variables=variables):
                sm.resize(pane, width, height)
                pane.run("clear")
                mark = pane.raw_mark()
                result = pane.run(f"{variables}gazetik INFO 2>err >out", unmasked=True)
                self.assertEqual(result.status, status)
                self.assertEqual(read_bytes(err), message)
                self.assertEqual(read_bytes(os.path.join(work, "out")), b"")
                self.assertEqual(result.stty_after, result.stty_before)
                if status:  # the console never started: no mode, no cursor query
                    written = pane.raw_settled(mark)
                    for sequence in (b"\x1b[6n", b"\x1b[?25l", b"\x1b[?7l", b"\x1b[?1036h"):
                        self.assertNotIn(sequence, written)


if __name__ == "__main__":
    unittest.main()
