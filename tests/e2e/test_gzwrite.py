"""gzwrite end to end: for the same answers it writes the very file that gazetik writes when
they are typed in tmux; input that makes no bulletin, or a file that cannot be written,
leaves the earlier bulletin whole; and it runs from cron with no terminal at all."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from newsletter_support import type_newsletter
from test_bulletin import bulletin_lines, file_bytes
from tmux_harness import (
    PaneTestCase, bin_path, make_workdir, q, read_bytes, snapshot, write_bytes,
)

UTF8 = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
OLD = b"@CLS@\r\n@X0Flast week's bulletin\r\n"
TYPED_LINE_LIMIT = 255


def gzwrite(*args, stdin=b"", env=None, cwd=None):
    return subprocess.run([bin_path("gzwrite"), *args], input=stdin, capture_output=True,
                          env=env or UTF8, cwd=cwd)


def typed_form(answer):
    """What an operator types at gazetik's prompt to get exactly `answer`: the answer itself
    where the item rule takes it whole, else the answer in double quotes (the closing one
    left off where the typed line would not hold it)."""
    if "," not in answer and not answer.startswith((" ", "\t", '"')):
        return answer
    assert '"' not in answer, f"no typed line gives {answer!r}"
    typed = '"' + answer + '"'
    return typed if len(typed.encode("cp437")) <= TYPED_LINE_LIMIT else typed[:-1]


def input_text(answers):
    return "".join(answer + "\n" for answer in answers).encode()


# (board name, the lines on gzwrite's standard input); gazetik gets the same answers and
# Enter alone for each line that standard input does not give.
ANSWER_SETS = [
    ("My BBS, ", [
        "Hello, world",
        "  lead and trail  ",
        'say "hi" to all',
        "@X0BCyan news",
        "Cr\u00e8me br\u00fbl\u00e9e \u00e0 Z\u00fcrich, Stra\u00dfe",
        "x" * 255,
        "",
        "\u00a3 5, \u00bd price",
        "a,b,c",
        "\u00e9" * 255,
        "last line",
    ]),
    ("Short", ["Three lines only", "a, b, c, d", "c" * 249 + ", end"]),
    ("Empty", []),
]


class SameBulletinTest(PaneTestCase):
    def gazetik_bulletin(self, board, answers):
        work = make_workdir(self)
        pane = self.open_pane(cwd=work)
        typed = [typed_form(a) for a in answers] + [""] * (11 - len(answers))
        result = type_newsletter(pane, f"{q(bin_path('gazetik'))} {q(board)}", typed)
        self.assertEqual(result.status, 0)
        return read_bytes(os.path.join(work, "TOWNCRY.BBS"))

    def test_gzwrite_writes_the_file_gazetik_writes_for_the_same_answers(self):
        for board, answers in ANSWER_SETS:
            with self.subTest(board=board, lines=len(answers)):
                for _attempt in range(2):  # once more if the date turned meanwhile
                    day = time.strftime("%m-%d-%Y")
                    typed = self.gazetik_bulletin(board, answers)
                    work = make_workdir(self)
                    result = gzwrite(*board.split(" "), stdin=input_text(answers), cwd=work)
                    if day == time.strftime("%m-%d-%Y"):
                        break
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(os.listdir(work), ["TOWNCRY.BBS"])
                written = read_bytes(os.path.join(work, "TOWNCRY.BBS"))
                self.assertEqual(written.split(b"\r\n"), typed.split(b"\r\n"))
                self.assertEqual(written, typed)
                out = gzwrite("-o", "-", board, stdin=input_text(answers))
                self.assertEqual((out.returncode, out.stdout), (0, typed))
                named = os.path.join(make_workdir(self), "news.bbs")
                self.assertEqual(gzwrite("-o", named, board, stdin=input_text(answers),
                                         cwd=work).returncode, 0)
                self.assertEqual(read_bytes(named), typed)

    def test_source_date_epoch_fixes_the_date_line(self):
        env = dict(UTF8, SOURCE_DATE_EPOCH="1700000000")  # 2023-11-14 22:13:20 UTC
        runs = [gzwrite("-o", "-", "Board", stdin=b"Heading\nbody\n", env=env) for _ in range(2)]
        body = [b"body"] + [b""] * 9
        self.assertEqual(runs[0].stdout, file_bytes(bulletin_lines(b"Board", b"Heading", body,
                                                                   "11-14-2023")))
        self.assertEqual(runs[1].stdout, runs[0].stdout)
        for value in ["soon", "-1", "1e9", "99999999999999999999"]:
            with self.subTest(SOURCE_DATE_EPOCH=value):
                bad = gzwrite("-o", "-", "Board", env=dict(UTF8, SOURCE_DATE_EPOCH=value))
                self.assertEqual((bad.returncode, bad.stdout), (2, b""))
                self.assertIn(b"SOURCE_DATE_EPOCH", bad.stderr)


class RefusedInputTest(unittest.TestCase):
    def assert_nothing_written(self, args, stdin, status, message):
        work = make_workdir(self)
        write_bytes(os.path.join(work, "TOWNCRY.BBS"), OLD)
        os.chmod(os.path.join(work, "TOWNCRY.BBS"), 0o640)
        before = snapshot(work)
        result = gzwrite(*args, stdin=stdin, cwd=work)
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertIn(message, result.stderr.decode())
        self.assertEqual(result.stdout, b"")
        self.assertEqual(snapshot(work), before)

    def test_input_that_makes_no_bulletin_writes_nothing(self):
        eleven = [f"line {n}" for n in range(11)]
        cases = [
            ("a twelfth line", eleven + [""], "line 12: more than 11 lines"),
            ("256 bytes", ["h", "b", "x" * 256], "line 3: 256 bytes in code page 437"),
            ("256 code page bytes from 512", ["\u00e9" * 256], "line 1: 256 bytes"),
            ("a tab", ["h", "a\tb"], "line 2: control byte 09h at column 2"),
            ("a CR inside a line", ["h", "b", "b", "a\rb"], "line 4: control byte 0Dh"),
            ("Ctrl-A", eleven[:4] + ["\x01"], "line 5: control byte 01h at column 1"),
            ("ESC", ["\x1b[31mred"], "line 1: control byte 1Bh"),
        ]
        for what, lines, message in cases:
            for output in ([], ["-o", "-"]):
                with self.subTest(what, output=output):
                    self.assert_nothing_written([*output, "Board"], input_text(lines), 2,
                                                message)

    def test_wrong_command_lines_write_nothing(self):
        cases = [
            ([], "no board name"),
            (["   "], "no board name"),
            (["-o"], "-o needs a file name"),
            (["-x", "Board"], "unknown option '-x'"),
            (["--output", "Board"], "unknown option '--output'"),
            (["Tab\tBoard"], "the board name holds control byte 09h"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assert_nothing_written(args, b"h\nb\n", 2, message)

    def test_a_file_that_cannot_be_written_stays_whole(self):
        cases = [
            ("a full disk", ["prlimit", "--fsize=100"], "TOWNCRY.BBS", 61, "Disk full (error 61)"),
            ("two names in other letter case", [], "towncry.bbs", 75, "(error 75)"),
        ]
        for what, prefix, other, status, message in cases:
            with self.subTest(what):
                work = make_workdir(self)
                write_bytes(os.path.join(work, "TOWNCRY.BBS"), OLD)
                write_bytes(os.path.join(work, other), OLD)
                before = snapshot(work)
                result = subprocess.run([*prefix, bin_path("gzwrite"), "Board"],
                                        input=b"news\n" * 11, capture_output=True, env=UTF8,
                                        cwd=work)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr.decode())
                self.assertEqual(snapshot(work), before)

    def test_help_and_version(self):
        version = gzwrite("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout.decode(), r"^gzwrite \(Gazetik\) \d+\.\d+\.\d+\n$")
        usage = gzwrite("--help")
        self.assertEqual(usage.returncode, 0)
        self.assertTrue(
            usage.stdout.startswith(b"Usage: gzwrite [-o FILE] [-f SET] BOARD NAME...\n"))


class Latin1LocaleTest(unittest.TestCase):
    def test_lines_cross_into_code_page_437_as_the_board_name_does(self):
        locales = tempfile.mkdtemp(prefix="gzlocale-")
        self.addCleanup(shutil.rmtree, locales, True)
        # localedef exits 1 on warnings about the charmap; the locale is made all the same.
        subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1",
                        os.path.join(locales, "en_US.ISO-8859-1")], capture_output=True)
        env = {"PATH": "/usr/bin:/bin", "LANG": "en_US.ISO-8859-1", "LOCPATH": locales}
        result = gzwrite("-o", "-", b"Caf\xe9", stdin=b"Na\xefve \xa3\n", env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.split(b"\r\n")
        self.assertEqual((lines[4], lines[6]), (b"@X0ECaf\x82 NewsLetter", b"@X0FNa\x8bve \x9c"))


class NoLocaleTest(unittest.TestCase):
    """As cron and containers run it: `env -i`, so no locale at all (C, whose set is ASCII).
    Input that is valid UTF-8 is read as UTF-8; --from-code names any other set; a byte not
    valid in the input's set is refused, naming the line, and nothing is written."""

    def run_bare(self, *args, stdin, cwd):
        return subprocess.run(["env", "-i", bin_path("gzwrite"), *args], input=stdin,
                              capture_output=True, cwd=cwd)

    def test_utf8_input_and_board_name_are_read_as_utf8(self):
        work = make_workdir(self)
        news = "\u20ac5 donation \u2014 thanks\nCaf\u00e9 \u201cnew\u201d\n".encode()
        result = self.run_bare("Caf\u00e9", "\u2013", "BBS", stdin=news, cwd=work)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        lines = read_bytes(os.path.join(work, "TOWNCRY.BBS")).split(b"\r\n")
        self.assertEqual(lines[4], b"@X0ECaf\x82 - BBS NewsLetter")
        self.assertEqual((lines[6], lines[8]), (b"@X0FEUR5 donation -- thanks",
                                               b'@X0FCaf\x82 "new"'))
        check = subprocess.run([bin_path("gzview"), "--check", "TOWNCRY.BBS"],
                               capture_output=True, cwd=work, env={})
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_bytes_not_valid_in_the_input_set_write_nothing(self):
        latin1 = b"Opening hours\nCaf\xe9 open\n"
        cases = [
            ("Latin-1 read as UTF-8", [], latin1, "line 2: byte E9h at column 4"),
            ("a character cut off at the line end", [], b"h\nb\nb\xe2\x82\n", "line 3: byte E2h"),
            ("a board name not in UTF-8", [], b"h\n", "the board name holds byte E9h"),
            ("a set iconv lacks", ["--from-code", "NO-SUCH-SET"], b"h\n", "NO-SUCH-SET"),
            ("UTF-8 read as ASCII", ["--from-code=ASCII"], "\u00e9\n".encode(),
             "line 1: byte C3h at column 1 is not valid in ASCII"),
        ]
        for what, options, stdin, message in cases:
            with self.subTest(what):
                work = make_workdir(self)
                write_bytes(os.path.join(work, "TOWNCRY.BBS"), OLD)
                before = snapshot(work)
                board = [b"Caf\xe9"] if "board" in what else [b"Board"]
                result = self.run_bare(*options, *board, stdin=stdin, cwd=work)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr.decode())
                self.assertEqual(snapshot(work), before)

    def test_from_code_names_the_input_set(self):
        work = make_workdir(self)
        news = b"Caf\xe9 \x80 and \x93quotes\x94\n"  # CP1252: e acute, the euro, curly quotes
        for option in (["--from-code", "CP1252"], ["--from-code=cp1252"], ["-f", "WINDOWS-1252"]):
            with self.subTest(option=option):
                result = self.run_bare(*option, "-o", "-", b"Caf\xe9", stdin=news, cwd=work)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                lines = result.stdout.split(b"\r\n")
                self.assertEqual((lines[4], lines[6]), (b"@X0ECaf\x82 NewsLetter",
                                                       b'@X0FCaf\x82 EUR and "quotes"'))


@unittest.skipUnless(shutil.which("setsid"), "needs setsid")
class CronRunTest(unittest.TestCase):
    def test_runs_without_any_terminal_from_a_file(self):
        """As cron runs a job: a new session with no controlling terminal, standard input a
        file, output into files, an environment without TERM, LANG or HOME."""
        display = make_workdir(self)
        target = os.path.join(display, "towncry.bbs")  # the board's own spelling is kept
        write_bytes(target, OLD)
        os.chmod(target, 0o640)
        scratch = make_workdir(self)
        news = os.path.join(scratch, "news.txt")
        write_bytes(news, b"New files today, 3 of them\r\n  lead.zip\r\n\"quoted\".zip")
        job = ("if (: </dev/tty) 2>/dev/null; then echo has-a-terminal; exit 9; fi; "
               f"cd {q(display)} && exec {q(bin_path('gzwrite'))} My BBS")
        with open(news, "rb") as stdin, open(os.path.join(scratch, "out"), "wb") as out:
            result = subprocess.run([shutil.which("setsid"), "-w", "/bin/sh", "-c", job],
                                    stdin=stdin, stdout=out, stderr=subprocess.STDOUT,
                                    env={"PATH": "/usr/bin:/bin", "SOURCE_DATE_EPOCH": "0"},
                                    cwd="/")
        self.assertEqual(result.returncode, 0, read_bytes(os.path.join(scratch, "out")))
        self.assertEqual(read_bytes(os.path.join(scratch, "out")), b"")
        self.assertEqual(os.listdir(display), ["towncry.bbs"])
        self.assertEqual(os.stat(target).st_mode & 0o7777, 0o640)
        body = [b"  lead.zip", b'"quoted".zip'] + [b""] * 8
        self.assertEqual(read_bytes(target),
                         file_bytes(bulletin_lines(b"My BBS", b"New files today, 3 of them",
                                                   body, "01-01-1970")))


if __name__ == "__main__":
    unittest.main()
