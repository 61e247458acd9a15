"""Character sets at every crossing, end to end: a board name and a folder name in UTF-8
become code page 437 inside (the bulletin, the intro line, the install target), characters
the code page lacks as their transliteration, and on terminals whose locale is not UTF-8
(the C locale, Latin-1 and code page 437 locales made with localedef, and locales named but
not installed, whose set the name gives) the screen is drawn one cell a glyph, with no
control byte sent for a glyph, and typed letters reach the bulletin as their code page
bytes."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from newsletter_support import type_newsletter
from pty_terminal import PtyTerminal, plain_environment
from test_installer import converse
from tmux_harness import (
    PaneTestCase, bin_path, make_workdir, q, read_bytes, without_strings, write_bytes,
)

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"  # the one with python3-pyte
ENTRY_TITLE = "Zorbek TriBBS Bulletin Generator Vesion 1.0 Beta 1"
HEADING_PROMPT = "Enter Heading Of NewsLetter"


def bulletin_lines(work):
    return read_bytes(os.path.join(work, "TOWNCRY.BBS")).split(b"\r\n")


def ink_mask(png, cells, row=0):
    """The first `cells` character cells of pixel row `row` of an ansilove picture (8x16
    cells) as one byte a pixel: 0 where it is black, 255 where anything is drawn."""
    geometry = f"{8 * cells}x16+0+{16 * row}"
    return subprocess.run(
        ["convert", png, "-crop", geometry, "+repage", "-fill", "white", "+opaque", "black",
         "-colorspace", "gray", "-depth", "8", "gray:-"],
        check=True, capture_output=True).stdout


def bbs_picture(directory, name, line):
    """One bulletin line drawn by a BBS viewer (ansilove's PCBoard mode, whose @X codes
    the bulletin uses)."""
    source = os.path.join(directory, name + ".bbs")
    with open(source, "wb") as f:
        f.write(line + b"\r\n")
    picture = os.path.join(directory, name + ".png")
    subprocess.run(["ansilove", "-t", "pcb", "-o", picture, source], check=True,
                   capture_output=True)
    return picture


class Utf8CrossingTest(PaneTestCase):
    """A UTF-8 terminal (tmux, LANG=C.UTF-8)."""

    def run_entry_screen(self, work, board, lines):
        pane = self.open_pane(cwd=work)
        result = type_newsletter(pane, f"{q(bin_path('gazetik'))} {q(board)}", lines)
        self.assertEqual(result.status, 0)

    def test_board_name_is_stored_as_typed_text_is(self):
        work = make_workdir(self)
        self.run_entry_screen(work, "Caf\u00e9 \u2550 BBS", ["Caf\u00e9 \u2550 BBS"] + [""] * 10)
        lines = bulletin_lines(work)
        self.assertEqual(lines[4], b"@X0ECaf\x82 \xcd BBS NewsLetter")
        self.assertEqual(lines[6], b"@X0FCaf\x82 \xcd BBS")
        # A BBS viewer draws the board name just as it draws the typed heading.
        name = bbs_picture(work, "name", lines[4])
        heading = bbs_picture(work, "heading", lines[6])
        cells = len("Caf\u00e9 \u2550 BBS")
        self.assertEqual(ink_mask(name, cells), ink_mask(heading, cells))
        self.assertNotEqual(set(ink_mask(name, cells)), {0})

    def test_pasted_pictures_of_control_bytes_are_not_editing_keys(self):
        # The glyphs of 0Dh, 1Bh, 08h and 0Ah: never Enter, Esc, Backspace or a line feed.
        work = make_workdir(self)
        self.run_entry_screen(work, "Board", ["ab\u266a\u2190\u25d8\u25d9cd"] + [""] * 10)
        self.assertEqual(bulletin_lines(work)[6], b"@X0Fabcd")

    def test_tail_of_two_byte_characters_is_cut_between_characters(self):
        work = make_workdir(self)
        self.run_entry_screen(work, "\u00e9" * 150, [""] * 11)  # 300 bytes of UTF-8
        self.assertEqual(bulletin_lines(work)[4], b"@X0E" + b"\x82" * 127 + b" NewsLetter")

    def test_characters_the_code_page_lacks_are_transliterated_in_the_board_name(self):
        work = make_workdir(self)
        self.run_entry_screen(work, "\u20acuro \u2014 BBS \u2713", [""] * 11)
        self.assertEqual(bulletin_lines(work)[4], b"@X0EEURuro -- BBS ? NewsLetter")

    def test_the_locales_own_transliteration_reaches_the_board_name(self):
        # An o with double acute has one in C.UTF-8's tables and none in C's: the locale,
        # which a UTF-8 name spares loading at start, is loaded before the conversion.
        work = make_workdir(self)
        self.run_entry_screen(work, "Erd\u0151s BBS", [""] * 11)
        self.assertEqual(bulletin_lines(work)[4], b"@X0EErdos BBS NewsLetter")

    def test_install_from_and_into_folders_named_in_utf8(self):
        work = make_workdir(self)
        source = os.path.join(work, "Caf\u00e9-\u00dcn\u00ef")
        shutil.copytree(os.path.dirname(bin_path("install")), source)
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, "Caf\u00e9"))
        pane = self.open_pane(cwd=source, env={"GAZETIK_DRIVE_C": home})
        run = converse(pane, ["y", "C:\\Caf\u00e9", "y"])
        self.assertEqual(run.screens["intro"].row_text(4).rstrip(),
                         f"Files should be in the {source} directory:")
        self.assertEqual(run.status, 0)
        installed = os.path.join(home, "Caf\u00e9", "GAZETIK")
        # The batch file lies in the current directory while COPY runs, so it is copied too.
        self.assertEqual(sorted(os.listdir(installed)), sorted(os.listdir(source) + ["INSTALL.BAT"]))
        self.assertEqual(sorted(os.listdir(home)), ["Caf\u00e9"])


def eight_bit_screen(data, charset):
    """What an 8-bit terminal of `charset` (latin-1 or cp437) shows after `data` (pyte)."""
    shown = subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "pyte_screen.py"), "80", "25",
                            charset],
                           input=data, capture_output=True, check=True)
    return json.loads(shown.stdout)


def controls_beyond_the_renderers(output):
    """Control bytes in `output` other than those the renderer itself sends: BEL for a beep,
    BS, CR and LF to move, ESC to start its sequences."""
    return sorted({b for b in output if (b < 0x20 or b == 0x7F) and b not in b"\a\b\r\n\x1b"})


class EightBitTerminalTest(unittest.TestCase):
    """Terminals whose locale is not UTF-8."""

    @classmethod
    def setUpClass(cls):
        cls.locales = tempfile.mkdtemp(prefix="gzlocale-")
        for charmap in ("ISO-8859-1", "IBM437"):
            # localedef exits 1 on warnings about the charmap; the locale is made all the same.
            made = os.path.join(cls.locales, "en_US." + charmap)
            subprocess.run(["localedef", "-i", "en_US", "-f", charmap, made], capture_output=True)
            if not os.path.isdir(made):
                raise AssertionError(f"localedef made no {charmap} locale")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales, ignore_errors=True)

    def entry_screen(self, lang, typed, term="xterm"):
        """Runs gazetik up to the typed heading and on to the end; gives (bytes up to the
        heading's echo, all bytes, the bulletin's lines)."""
        work = make_workdir(self)
        env = plain_environment(TERM=term, HOME=work, LANG=lang, LOCPATH=self.locales)
        with PtyTerminal([bin_path("gazetik"), "Board"], cwd=work, env=env) as run:
            run.wait_output(HEADING_PROMPT.encode())
            run.send(typed)
            run.wait_output(b"e!")
            at_heading = bytes(run.output)
            run.send(b"\r" * 11)
            self.assertEqual(run.wait_exit(), 0)
            everything = bytes(run.output)
        return at_heading, everything, bulletin_lines(work)

    def test_screen_and_keys_in_the_c_locale_latin_1_and_the_code_page(self):
        latin1_keys = b"Caf\xe9 Stra\xdfe!"  # as a Latin-1 keyboard sends it
        cp437_keys = b"Caf\x82 Stra\xe1e!"
        dec_line = "\u2500"  # DEC special graphics' horizontal line
        cases = [
            # (LANG, TERM, the keys, the rule's glyph, the heading as shown, as stored)
            # The C locale's terminal still sends Latin-1; ASCII shows the letters as look-alikes.
            ("C", "xterm", latin1_keys, dec_line, "1>Cafe StraBe!", b"Caf\x82 Stra\xe1e!"),
            # A terminal whose entry has no DEC lines: ASCII look-alikes.
            ("C", "sun", latin1_keys, "=", "1>Cafe StraBe!", b"Caf\x82 Stra\xe1e!"),
            ("en_US.ISO-8859-1", "xterm", latin1_keys, dec_line, "1>Caf\u00e9 Stra\u00dfe!",
             b"Caf\x82 Stra\xe1e!"),
            # The code page itself: its own bytes, rules included.
            ("en_US.IBM437", "xterm", cp437_keys, "\u2550", "1>Caf\u00e9 Stra\u00dfe!",
             b"Caf\x82 Stra\xe1e!"),
            # Named, not installed: IBM-932's table has the lines at C0 bytes (the double
            # horizontal at 06h, ACK), so they go through the DEC set.
            ("ja_JP.IBM-932", "xterm", b"Cafe Strasse!", dec_line, "1>Cafe Strasse!",
             b"Cafe Strasse!"),
        ]
        for lang, term, keys, rule, shown, stored in cases:
            with self.subTest(lang=lang, term=term):
                at_heading, everything, lines = self.entry_screen(lang, keys, term)
                code_page = lang.endswith("IBM437")
                rows = eight_bit_screen(at_heading, "cp437" if code_page else "latin-1")["rows"]
                if not code_page:
                    c1 = sorted({b for b in everything if 0x80 <= b <= 0x9F})
                    self.assertEqual(c1, [], "bytes 80h-9Fh sent to an 8-bit terminal")
                self.assertEqual(controls_beyond_the_renderers(everything), [])
                if rule == dec_line:
                    self.assertGreater(everything.rfind(b"\x1b(B"), everything.rfind(b"\x1b(0"),
                                       "the terminal's usual set is given back at the end")
                else:
                    self.assertNotIn(b"\x1b(0", everything)
                self.assertEqual(rows[0].rstrip(), ENTRY_TITLE)
                # The rule one glyph a cell, in place, the rest of the row blank.
                self.assertEqual(rows[2], rule * 47 + " " * 33)
                self.assertEqual(rows[4].rstrip(), HEADING_PROMPT)
                self.assertEqual(rows[5].rstrip(), shown)
                self.assertEqual(lines[6], b"@X0F" + stored)
                self.assertEqual(lines[5], b"@X0C" + b"\xcd" * 66)

    def view(self, lang, data):
        """What gzview sends for a display file holding `data`."""
        work = make_workdir(self)
        write_bytes(os.path.join(work, "TOWNCRY.BBS"), data)
        env = plain_environment(HOME=work, LANG=lang, LOCPATH=self.locales)
        with PtyTerminal([bin_path("gzview")], cwd=work, env=env) as run:
            self.assertEqual(run.wait_exit(), 0)
            return bytes(run.output)

    def test_a_display_file_sends_no_control_byte_in_any_set(self):
        # Every byte but the line ends, ESC and "@" (which could start a display code).
        every_byte = bytes(b for b in range(1, 256) if b not in b"\r\n\x1b@")
        data = every_byte[:120] + b"\r\n" + every_byte[120:] + b"\r\n"
        for lang in ("C", "en_US.ISO-8859-1", "ja_JP.IBM-932", "ja_JP.IBM-943", "zh_TW.BIG5",
                     "ru_RU.KOI8-R", "en_US.IBM437"):
            with self.subTest(lang=lang):
                output = self.view(lang, data)
                self.assertEqual(controls_beyond_the_renderers(output), [])
                c1 = sorted({b for b in output if 0x80 <= b <= 0x9F})
                if lang.endswith("IBM437"):
                    # The code page's terminal shows 80h-9Fh as glyphs, but 9Bh is CSI to
                    # one that reads 8-bit controls (the Linux console): its look-alike.
                    self.assertEqual(c1, [b for b in range(0x80, 0xA0) if b != 0x9B])
                else:
                    self.assertEqual(c1, [])

    def test_csi_in_a_display_file_never_reaches_a_code_page_terminal(self):
        output = self.view("en_US.IBM437", b"\x80\x9b5;10Hcaller\r\n")
        self.assertNotIn(b"\x9b", output)
        self.assertIn(b"\x80c5;10Hcaller", output)
        rows = eight_bit_screen(output, "cp437")["rows"]
        self.assertEqual(rows[0].rstrip(), "\u00c7c5;10Hcaller")

    def test_accented_letters_are_not_sent_as_del(self):
        # IBM-943's table gives DEL for e acute: the look-alike instead.
        output = self.view("ja_JP.IBM-943", b"Caf\x82 \x8a\x85\r\n")
        self.assertNotIn(b"\x7f", output)
        self.assertIn(b"Cafe ea", output)

    def test_a_typed_character_the_code_page_lacks_beeps_and_is_not_taken(self):
        at_heading, _, lines = self.entry_screen("C.UTF-8", "Caf\u20ace!".encode())
        self.assertEqual(without_strings(at_heading).count(b"\x07"), 1)
        self.assertEqual(lines[6], b"@X0FCafe!")

    def test_a_utf_8_locale_named_but_not_installed_is_still_utf_8(self):
        # As over ssh from a machine that has the locale to one that lacks it.
        at_heading, everything, lines = self.entry_screen("xx_YY.UTF-8",
                                                          "Caf\u00e9 Stra\u00dfe!".encode())
        self.assertIn("\u2550".encode() * 47, at_heading)
        self.assertNotIn(b"\x1b(0", everything)
        self.assertEqual(lines[6], b"@X0FCaf\x82 Stra\xe1e!")


class DosPathTest(unittest.TestCase):
    """Paths split in the code page before their parts are named in the host's set."""

    def test_a_big5_character_whose_second_byte_is_a_backslash(self):
        # Alpha in BIG5 is A3h 5Ch; the backslash in it is no separator.
        work = make_workdir(self)
        drive = os.path.join(work, "d")
        os.makedirs(drive)
        write_bytes(os.path.join(work, "SRC.TXT"), b"text\r\n")
        env = plain_environment(HOME=work, LANG="zh_TW.BIG5", GAZETIK_DRIVE_D=drive)
        result = subprocess.run([bin_path("gzcommand"), "/C", b"COPY SRC.TXT D:\\\xa3\\.TXT"],
                                cwd=work, env=env, capture_output=True)
        self.assertEqual((result.returncode, result.stdout), (0, b"        1 file(s) copied\n"))
        self.assertEqual(os.listdir(os.fsencode(drive)), [b"\xa3\\.TXT"])


if __name__ == "__main__":
    unittest.main()