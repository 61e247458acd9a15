"""TOWNCRY.BBS from real runs of gazetik in tmux: the 21 lines byte for byte, a file that
is replaced whole, a disk that fills while the bulletin is written, and letter case."""

import os
import time
import unittest

from newsletter_support import type_newsletter
from tmux_harness import (
    PaneTestCase, bin_path, make_workdir, q, read_bytes, snapshot, write_bytes,
)

RULE = b"\xcd" * 66
LIGHT_GREY, BLACK = 7, 0
FIRST_PRINT_SITE, FIRST_END_LINE_SITE = 601, 701  # bulletin line 1's file_print, file_end_line


def bulletin_lines(board, heading, body, date):
    """The 21 lines of the bulletin, without their line ends."""
    return [
        b"@CLS@",
        b"@X01",
        b"@X01NewsLetter Last Updated " + date.encode(),
        b"  ",
        b"@X0E" + board + b" NewsLetter",
        b"@X0C" + RULE,
        b"@X0F" + heading,
        b"@X0C" + RULE,
        *[b"@X0F" + line for line in body],
        b"@X0C" + RULE,
        b"@X07Zorbek News Generator: Version 1.0",
        b"@PAUSE@",
    ]


def file_bytes(lines):
    return b"".join(line + b"\r\n" for line in lines)


def failing_site(lines, limit):
    """The call site whose write first crosses a file-size limit of `limit` bytes: each
    file_print and each file_end_line is one write."""
    offset = 0
    for k, line in enumerate(lines):
        if offset + len(line) > limit:
            return FIRST_PRINT_SITE + k
        offset += len(line)
        if offset + 2 > limit:
            return FIRST_END_LINE_SITE + k
        offset += 2
    return None


def today():
    return time.strftime("%m-%d-%Y")


# (typed keys, what the bulletin gets): the heading, then body lines 1-10.
TYPED = [
    ("Hello, world", b"Hello"),
    ('"a, b" c', b"a, b"),
    ("   lead and trail   ", b"lead and trail   "),
    ("@X0BCyan news", b"@X0BCyan news"),
    ("Cr\u00e8me br\u00fbl\u00e9e \u00e0 Z\u00fcrich, Stra\u00dfe",
     "Cr\u00e8me br\u00fbl\u00e9e \u00e0 Z\u00fcrich".encode("cp437")),
    ("0123456789" * 30, ("0123456789" * 30)[:255].encode()),
    ("", b""),
    (",comma first", b""),
    ("\tTab first", b"Tab first"),
    ("Na\u00efve \u00c6sop \u00a3 5", "Na\u00efve \u00c6sop \u00a3 5".encode("cp437")),
    ("Last line", b"Last line"),
]
SIMPLE = [(f"line {n}", f"line {n}".encode()) for n in range(11)]


class BulletinRunTest(PaneTestCase):
    def newsletter(self, work, board, typed, prefix=""):
        """Runs gazetik in work, types the eleven lines; returns (result, screen, dates)."""
        pane = self.open_pane(cwd=work)
        dates = {today()}
        result = type_newsletter(pane, f"{prefix}{q(bin_path('gazetik'))} {q(board)}",
                                 [keys for keys, _ in typed])
        dates.add(today())
        return result, pane.capture(), dates

    def assert_bulletin(self, path, board, typed, dates):
        """The file holds exactly the bulletin for one of the dates seen during the run."""
        data = read_bytes(path)
        body = [given for _, given in typed]
        candidates = {d: file_bytes(bulletin_lines(board, body[0], body[1:], d)) for d in dates}
        if data not in candidates.values():
            got = data.split(b"\r\n")
            wanted = bulletin_lines(board, body[0], body[1:], today())
            for n, (g, w) in enumerate(zip(got, wanted), start=1):
                self.assertEqual(g, w, f"bulletin line {n}")
            self.assertEqual(data, candidates[today()])
        self.assertNotIn(b"\x1a", data)
        self.assertEqual(data.count(b"\r\n"), 21)
        self.assertTrue(data.endswith(b"@PAUSE@\r\n"))

    def test_typed_text_reaches_the_file_byte_for_byte(self):
        work = make_workdir(self)
        target = os.path.join(work, "TOWNCRY.BBS")
        # A longer earlier bulletin, with an end-of-file byte and its own permissions.
        write_bytes(target, b"@CLS@\r\n" + b"old news\r\n" * 600 + b"\x1a")
        os.chmod(target, 0o640)
        result, _screen, dates = self.newsletter(work, "My BBS, ", TYPED)
        self.assertEqual(result.status, 0)
        self.assert_bulletin(target, b"My BBS, ", TYPED, dates)
        self.assertEqual(read_bytes(target).split(b"\r\n")[4], b"@X0EMy BBS,  NewsLetter")
        self.assertEqual(os.stat(target).st_mode & 0o7777, 0o640)
        self.assertEqual(sorted(os.listdir(work)), ["TOWNCRY.BBS"])

    def test_second_run_leaves_only_the_second_text(self):
        work = make_workdir(self)
        target = os.path.join(work, "TOWNCRY.BBS")
        self.newsletter(work, "First Board", TYPED)
        result, _screen, dates = self.newsletter(work, "Second", SIMPLE)
        self.assertEqual(result.status, 0)
        self.assert_bulletin(target, b"Second", SIMPLE, dates)
        self.assertEqual(sorted(os.listdir(work)), ["TOWNCRY.BBS"])

    def test_full_disk_reports_the_failing_line_and_keeps_the_old_file(self):
        board = b"Disk Board"
        lines = bulletin_lines(board, SIMPLE[0][1], [g for _, g in SIMPLE[1:]], today())
        offsets = [sum(len(x) + 2 for x in lines[:k]) for k in range(len(lines) + 1)]
        limits = [
            ("200, inside a text", 200),
            ("inside line 5's line end", offsets[4] + len(lines[4]) + 1),
            ("at the end of line 3", offsets[3]),
            ("one byte short of the file", offsets[21] - 1),
        ]
        old = b"@CLS@\r\n@X0Flast week's bulletin\r\n"
        for what, limit in limits:
            with self.subTest(what, limit=limit):
                work = make_workdir(self)
                target = os.path.join(work, "TOWNCRY.BBS")
                write_bytes(target, old)
                before = snapshot(work)
                result, screen, _ = self.newsletter(work, board.decode(), SIMPLE,
                                                    prefix=f"prlimit --fsize={limit} ")
                report = f"Error 61 at pgm-ctr: {failing_site(lines, limit)}"
                self.assertEqual(result.status, 61)
                self.assertEqual(screen.find(report), (21, 1), screen.render())
                self.assertEqual(screen.row_text(21).rstrip(), report)
                self.assertEqual(screen.row_text(22).rstrip(), "$")  # the shell, on a new line
                for col in range(1, len(report) + 1):
                    cell = screen.cell(21, col)
                    if cell.char != " ":
                        self.assertEqual((cell.fg, cell.bg), (LIGHT_GREY, BLACK))
                self.assertEqual(screen.row_text(20).strip(), "")
                # The old bulletin is whole and no temporary file is left beside it.
                self.assertEqual(snapshot(work), before)

    def test_name_in_other_letter_case_is_the_file_replaced(self):
        for name in ["towncry.bbs", "TownCry.Bbs"]:
            with self.subTest(name):
                work = make_workdir(self)
                write_bytes(os.path.join(work, name), b"old\r\n")
                os.chmod(os.path.join(work, name), 0o600)
                result, _screen, dates = self.newsletter(work, "Case Board", SIMPLE)
                self.assertEqual(result.status, 0)
                self.assertEqual(os.listdir(work), [name])
                self.assert_bulletin(os.path.join(work, name), b"Case Board", SIMPLE, dates)
                self.assertEqual(os.stat(os.path.join(work, name)).st_mode & 0o7777, 0o600)


if __name__ == "__main__":
    unittest.main()
