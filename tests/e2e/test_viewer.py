"""gzview end to end: its ANSI rendering against an independent renderer (ansilove draws the
original as a PCBoard file and our rendering as an ANSI file; the pictures must agree), the
terminal view in tmux, --check on real bulletins, and bad input of every kind."""

import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from newsletter_support import type_newsletter
from pty_terminal import PtyTerminal, plain_environment
from tmux_harness import (
    PaneTestCase, assert_row, bin_path, make_workdir, q, read_bytes, write_bytes,
)

HERE = os.path.dirname(os.path.abspath(__file__))
CELL_WIDTH, CELL_HEIGHT = 8, 16  # ansilove's 80x25 font, 8 pixels a column
VGA = [bytes.fromhex(h) for h in (
    "000000", "0000AA", "00AA00", "00AAAA", "AA0000", "AA00AA", "AA5500", "AAAAAA",
    "555555", "5555FF", "55FF55", "55FFFF", "FF5555", "FF55FF", "FFFF55", "FFFFFF")]
PROMPT = "Press a key to go on; q or Esc ends"
SAUCE_SIZE = 129
TYPED = [
    "Caf\u00e9 news",
    "Cr\u00e8me br\u00fbl\u00e9e \u00e0 Z\u00fcrich, \u00a3 5",
    "@X0BCyan text typed by the operator",
    "Na\u00efve \u00c6sop \u00bd price",
    "plain line",
    "",
    "6", "7", "8", "9", "10",
]


def gzview(*args, **kwargs):
    return subprocess.run([bin_path("gzview"), *args], capture_output=True, **kwargs)


def lines_file(lines):
    return b"".join(line + b"\r\n" for line in lines)


# ---- pictures --------------------------------------------------------------------------

def picture(path, kind, *options):
    """ansilove's picture of a file as (width, height, RGB bytes)."""
    png = path + "." + kind + ".png"
    subprocess.run(["ansilove", "-q", *options, "-t", kind, "-o", png, path], check=True,
                   capture_output=True)
    size = subprocess.run(["identify", "-format", "%w %h", png], check=True,
                          capture_output=True, text=True).stdout.split()
    rgb = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    return int(size[0]), int(size[1]), rgb


def cell_rows(image, skip_row=None):
    """The picture as rows of cells, each cell its pixels; the row skip_row (1-based) left
    out where the picture has it."""
    width, height, rgb = image
    rows = []
    for row in range(height // CELL_HEIGHT):
        if row + 1 == skip_row:
            continue
        cells = []
        for column in range(width // CELL_WIDTH):
            cells.append(b"".join(
                rgb[((row * CELL_HEIGHT + y) * width + column * CELL_WIDTH) * 3:][:CELL_WIDTH * 3]
                for y in range(CELL_HEIGHT)))
        rows.append(cells)
    return rows


def pixels(cell):
    return [cell[i:i + 3] for i in range(0, len(cell), 3)]


def shows_blink_as_dark(ours, theirs):
    """Every pixel alike, or bright background in the original where our blink cell has the
    same colour dark: how ansilove's ANSI mode shows blink without iCE colours."""
    return all(a == b or (b in VGA[8:] and a == VGA[VGA.index(b) - 8])
               for a, b in zip(pixels(ours), pixels(theirs)))


class RenderingTest(PaneTestCase):
    """ansilove -t pcb of the original against ansilove -t ans of gzview --ansi. The files
    hold no other @...@ codes and no malformed colour codes: ansilove drops the '@' of the
    one and refuses a file with the other, where gzview and a board show both as text."""

    def setUp(self):
        for tool in ("ansilove", "convert", "identify"):
            if not shutil.which(tool):
                self.fail(f"{tool} is missing: scripts/needs.sh test installs it")
        self.work = make_workdir(self)

    def pictures(self, data, name, pause_row=None, ice=True):
        original = os.path.join(self.work, name + ".bbs")
        write_bytes(original, data)
        result = gzview("--ansi", original)
        self.assertEqual(result.returncode, 0, result.stderr)
        rendering = os.path.join(self.work, name + ".ans")
        write_bytes(rendering, result.stdout)
        theirs = cell_rows(picture(original, "pcb"), pause_row)
        ours = cell_rows(picture(rendering, "ans", *(["-i"] if ice else [])), pause_row)
        self.assertEqual(len(ours), len(theirs), "rows in the pictures")
        return ours, theirs

    def assert_same_picture(self, data, name, pause_row=None):
        ours, theirs = self.pictures(data, name, pause_row)
        for row, (a, b) in enumerate(zip(ours, theirs), start=1):
            for column, (x, y) in enumerate(zip(a, b), start=1):
                if x != y:
                    self.fail(f"{name}: cell {row},{column} differs (pause row {pause_row})")

    def test_a_bulletin_that_gazetik_wrote(self):
        data = write_bulletin(self, "Caf\u00e9 \u00c7a BBS", TYPED)
        self.assertIn(b"@X0F@X0BCyan text typed by the operator\r\n", data)
        self.assertIn("Cr\u00e8me".encode("cp437"), data)
        self.assert_same_picture(data, "bulletin", pause_row=21)

    def test_every_colour_pair_blink_a_long_line_and_a_clear_in_the_middle(self):
        pairs = [b"".join(b"@X%X%X%X%X\xdb\xb1" % (bg, fg, bg, fg) for fg in range(16))
                 for bg in range(16)]
        long_line = b"@X1E" + b"".join(b"%d@X%X%X" % (n % 10, n % 8, 15 - n % 16)
                                        for n in range(100)) + b"@X07"
        files = {
            "pairs": (lines_file([b"@CLS@", *pairs, b"@X07@PAUSE@"]), 18),
            "wide": (lines_file([b"@X0Fbefore", long_line, b"@X0A" + b"8" * 80, b"@X0Cafter",
                                 b"\xc9\xcd\xbb 50% \xb0\xb1\xb2\xdb"]), None),
            "clear": (lines_file([b"@X0Eold page", b"@X1Fblue", b"@X07gone@CLS@@X0Cnew page",
                                  b"@PAUSE@", b"@X9Fblinking after the pause", b"@X07"]), 2),
        }
        for name, (data, pause_row) in files.items():
            with self.subTest(name):
                self.assert_same_picture(data, name, pause_row)

    def test_without_ice_colours_only_blink_differs_bright_against_dark(self):
        pairs = [b"".join(b"@X%X%X%X%X\xdb\xb1" % (bg, fg, bg, fg) for fg in range(16))
                 for bg in range(16)]
        ours, theirs = self.pictures(lines_file(pairs), "blink", ice=False)
        for row, (a, b) in enumerate(zip(ours, theirs), start=1):
            for column, (x, y) in enumerate(zip(a, b), start=1):
                blink = row > 8 and column <= 64
                self.assertTrue(x == y if not blink else shows_blink_as_dark(x, y),
                                f"cell {row},{column}")
                if blink and column % 4 in (1, 2):  # the digits stand on the background
                    self.assertNotEqual(x, y, f"blink cell {row},{column}")


def write_bulletin(testcase, board, typed, env=None):
    """Runs gazetik in a work folder and types the heading and ten lines; the bulletin."""
    work = make_workdir(testcase)
    pane = testcase.open_pane(cwd=work, env=env)
    result = type_newsletter(pane, f"{q(bin_path('gazetik'))} {q(board)}", typed)
    testcase.assertEqual(result.status, 0)
    return read_bytes(os.path.join(work, "TOWNCRY.BBS"))


# ---- the web page ----------------------------------------------------------------------

PAGE_BACKGROUND = bytes.fromhex("1c1c1c")
HTML_CELL_WIDTH, HTML_CELL_HEIGHT, PAUSE_HEIGHT = 8, 16, 24
PAGE_WIDTH = 80 * HTML_CELL_WIDTH + 24  # room to see anything past the grid
SCREEN_LEFT = 12  # a screen stands centred


def page_picture(html_path, height, blink_at=None):
    """Headless Chromium's screenshot of a page as (width, height, RGB bytes): blink held
    still (reduced motion), or `blink_at` ms into its animation."""
    png = html_path + f".{blink_at}.png"
    options = ["--force-prefers-reduced-motion"] if blink_at is None else []
    subprocess.run(["chromium", "--headless=new", "--no-sandbox", "--disable-gpu",
                    "--hide-scrollbars", "--force-device-scale-factor=1", *options,
                    f"--virtual-time-budget={blink_at or 100}",
                    f"--window-size={PAGE_WIDTH},{height}", f"--screenshot={png}",
                    "file://" + html_path], check=True, capture_output=True, timeout=60)
    rgb = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    return PAGE_WIDTH, height, rgb


def page_cell(image, x, y):
    """The set of colours in the cell whose top left pixel is at x, y."""
    width, _, rgb = image
    return {rgb[((y + dy) * width + x + dx) * 3:][:3]
            for dy in range(HTML_CELL_HEIGHT) for dx in range(HTML_CELL_WIDTH)}


# Measures what a page lays out at a window width, in Chromium's DOM once its font is
# loaded: the window's width,
# the page's (sideways scrolling), each screen's box, and the boxes of each span's text up to
# its first row's end, by that text.
LAYOUT_PROBE = """<script>
const box = r => [r.left, r.right, r.top, r.bottom];
document.fonts.ready.then(() => document.body.setAttribute("data-layout", JSON.stringify({
  window: innerWidth, page: document.documentElement.scrollWidth,
  screens: [...document.querySelectorAll(".screen")].map(s => box(s.getBoundingClientRect())),
  rows: [...document.querySelectorAll(".screen span")].map(s => {
    const range = document.createRange(), text = s.firstChild;
    range.setStart(text, 0);
    range.setEnd(text, text.data.split("\\n")[0].length);
    return [range.toString(), [...range.getClientRects()].map(box)];
  })})));
</script>"""


def page_layout(html_path, width):
    """The layout of a page (its copy with the probe) in a window `width` pixels wide."""
    probed = html_path + ".probed.html"
    with open(html_path, encoding="utf-8") as page, open(probed, "w", encoding="utf-8") as out:
        out.write(page.read().replace("</body>", LAYOUT_PROBE + "</body>"))
    dom = subprocess.run(["chromium", "--headless=new", "--no-sandbox", "--disable-gpu",
                          "--hide-scrollbars", "--force-device-scale-factor=1",
                          "--virtual-time-budget=1000", f"--window-size={width},800",
                          "--dump-dom", "file://" + probed],
                         check=True, capture_output=True, text=True, timeout=60).stdout
    found = re.search(r'data-layout="([^"]*)"', dom)
    return json.loads(found.group(1).replace("&quot;", '"').replace("&amp;", "&"))


class WebPageTest(PaneTestCase):
    """gzview --html in headless Chromium: every cell's background and ink against the same
    cell of the terminal view at the file's first pause (tmux; the caller's screen model),
    blink as an animation, nothing past the 80 columns, a valid page that fetches nothing."""

    def setUp(self):
        for tool in ("chromium", "convert"):
            if not shutil.which(tool):
                self.fail(f"{tool} is missing: scripts/needs.sh test installs it")
        self.work = make_workdir(self)

    def reference(self, path):
        """The terminal view's last screen, after a key at each pause, as a tmux client
        draws it (so that blanks keep their background)."""
        pane = self.open_pane(command=[bin_path("gzview"), path], viewer=True)
        pane.wait_for_text(PROMPT, row=25)
        pane.send_keys(" ")
        self.assertEqual(pane.wait_exit().status, 0)
        return pane.capture()

    def page(self, data, name):
        path = os.path.join(self.work, name + ".bbs")
        write_bytes(path, data)
        result = gzview("--html", path)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        html = os.path.join(self.work, name + ".html")
        write_bytes(html, result.stdout)
        return path, html, result.stdout.decode("utf-8")

    def assert_cells_match(self, data, name, pause_row, rows):
        """Rows 1 to `rows` of the page's one screen against the view; the pause's break
        stands above row `pause_row`."""
        path, html, _ = self.page(data, name)
        screen = self.reference(path)
        height = 25 * HTML_CELL_HEIGHT + PAUSE_HEIGHT + 16
        steady = page_picture(html, height)
        # A quarter of a blink apart over more than one: some fall in the blink's dark half,
        # wherever the animation's clock started.
        blinking = [page_picture(html, height, blink_at=t) for t in (100, 233, 367, 500, 633)]
        dark_misses = [[] for _ in blinking]
        for row in range(1, rows + 1):
            y = (row - 1) * HTML_CELL_HEIGHT + (PAUSE_HEIGHT if row >= pause_row else 0)
            past = {steady[2][(yy * PAGE_WIDTH + x) * 3:][:3] for yy in range(y, y + 16)
                    for x in [*range(SCREEN_LEFT), *range(SCREEN_LEFT + 640, PAGE_WIDTH)]}
            self.assertEqual(past, {PAGE_BACKGROUND}, f"{name}: row {row} runs past its grid")
            for column in range(1, 81):
                cell = screen.cell(row, column)
                # A blank's ink is whatever the terminal had: only its background counts.
                ink = VGA[cell.fg] if cell.fg is not None else None
                paper = VGA[cell.bg]
                where = f"{name}: cell {row},{column} {cell.char!r} fg={cell.fg} bg={cell.bg}"
                x = SCREEN_LEFT + (column - 1) * HTML_CELL_WIDTH
                shown = page_cell(steady, x, y)
                self.assertLessEqual(shown, {ink, paper} - {None}, where)
                if cell.char in " \u00a0":
                    self.assertEqual(shown, {paper}, where)
                elif cell.char == "\u2588":
                    self.assertEqual(shown, {ink}, where)
                else:
                    self.assertIn(ink, shown, where)
                for misses, picture in zip(dark_misses, blinking):
                    if page_cell(picture, x, y) != ({paper} if cell.blink else shown):
                        misses.append(where)
        self.assertIn([], dark_misses, f"{name}: no picture shows the blink's dark half: "
                                       f"{[misses[:2] for misses in dark_misses]}")

    def test_a_bulletin_that_gazetik_wrote(self):
        data = write_bulletin(self, "Caf\u00e9 <&> BBS", TYPED)
        self.assert_cells_match(data, "bulletin", pause_row=21, rows=21)

    def test_every_colour_pair_blink_and_lines_of_80_columns_and_more(self):
        pairs = [b"".join(b"@X%X%X%X%X\xdb\xb1" % (bg, fg, bg, fg) for fg in range(16))
                 for bg in range(16)]
        digits = b"".join(b"%d" % (n % 10) for n in range(100))
        data = lines_file([b"@CLS@", *pairs, b"@X0A" + b"\xdb" * 80, b"@X1E" + digits,
                           b"@X07@PAUSE@@X0Cafter the pause", b"@X9Aand blinking"])
        self.assert_cells_match(data, "pairs", pause_row=22, rows=23)

    def test_a_valid_page_that_fetches_nothing_with_its_title_screens_and_pauses(self):
        data = lines_file([b"@X0Fbefore any clear", b"@CLS@", b"@X0E<My> & \x01 BBS NewsLetter",
                           b"@PAUSE@", b"@X1Fsecond part", b"@CLS@", b"@X07third screen"])
        _, _, page = self.page(data, "page")
        html5 = subprocess.run(
            ["/usr/bin/python3", "-c",
             "import html5lib, sys\nhtml5lib.HTMLParser(strict=True).parse(sys.stdin.read())"],
            input=page, text=True, capture_output=True)
        self.assertEqual(html5.returncode, 0, html5.stderr[-2000:])
        self.assertIn("<title>&lt;My&gt; &amp; ? BBS NewsLetter</title>", page)
        self.assertIsNone(re.search(r"<(script|link|img|iframe)|(src|href)=|url\((?!\"data:)",
                                    page))
        self.assertEqual(page.count('class="pause"'), 1)
        # Without a board name line the page is titled by the file's name, a pipe's too.
        untitled = os.path.join(self.work, "plain news.bbs")
        write_bytes(untitled, data[data.index(b"@PAUSE@"):])
        self.assertIn(b"<title>plain news.bbs</title>", gzview("--html", untitled).stdout)
        piped = gzview("--html", "/dev/stdin", input=read_bytes(untitled)).stdout
        self.assertIn(b"<title>stdin</title>", piped)
        # Three screens of 25 rows each, the first pause's break in the second.
        screens = page_layout(os.path.join(self.work, "page.html"), 1280)["screens"]
        self.assertEqual([bottom - top for _, _, top, bottom in screens],
                         [25 * HTML_CELL_HEIGHT, 25 * HTML_CELL_HEIGHT + PAUSE_HEIGHT,
                          25 * HTML_CELL_HEIGHT])

    def test_the_screens_stand_centred_and_a_narrow_window_scales_them_to_its_width(self):
        digits = b"0123456789" * 8
        data = lines_file([b"@CLS@@X1E" + digits, b"@X0Chalf a row" + b"." * 30, b"@PAUSE@",
                           b"@CLS@@X2Fsecond screen"])
        _, html, _ = self.page(data, "fit")
        # 1 asks for Chromium's narrowest window.
        for asked in (1280, 1):
            layout = page_layout(html, asked)
            window = layout["window"]
            where = f"a window of {window} px"
            self.assertLessEqual(layout["page"], window, f"{where} scrolls sideways")
            width = min(window, 80 * HTML_CELL_WIDTH)
            self.assertEqual(len(layout["screens"]), 2)
            for left, right, top, bottom in layout["screens"]:
                self.assertAlmostEqual(right - left, width, delta=1, msg=where)
                self.assertAlmostEqual(left, window - right, delta=2, msg=f"{where}: not centred")
            spans = dict(layout["rows"])
            # The 80 cells of a full row fill one row of the screen; 40 of them half of it.
            (row,) = spans[digits.decode()]
            self.assertAlmostEqual(row[1] - row[0], width, delta=1, msg=where)
            self.assertAlmostEqual(row[3] - row[2], width / 40, delta=0.5, msg=where)
            (half,) = spans["half a row" + "." * 30]
            self.assertAlmostEqual(half[1] - half[0], width / 2, delta=1, msg=where)
        self.assertLess(window, 80 * HTML_CELL_WIDTH, "the narrowest window is not narrow")

    def test_the_font_has_every_glyph_in_cells_of_one_width(self):
        every_byte = bytes(b for b in range(256) if b != 0x0A)
        path = os.path.join(self.work, "bytes.bbs")
        write_bytes(path, every_byte)
        shown = CSI.sub("", gzview("--utf8", path).stdout.decode("utf-8"))
        glyphs = set(shown) | {"\u25d9"}  # and 0Ah's, which is always a line end
        _, _, page = self.page(b"x", "font")
        font = re.search(r'data:font/woff;base64,([^"]+)"', page).group(1)
        script = ("import base64, io, json, sys\nfrom fontTools.ttLib import TTFont\n"
                  "font = TTFont(io.BytesIO(base64.b64decode(sys.argv[1])))\n"
                  "cmap = font.getBestCmap()\n"
                  "print(json.dumps({'chars': [chr(c) for c in cmap],"
                  " 'widths': sorted({font['hmtx'][g][0] for g in cmap.values()})}))")
        found = json.loads(subprocess.run(["/usr/bin/python3", "-c", script, font],
                                          capture_output=True, check=True, text=True).stdout)
        self.assertEqual(sorted(glyphs - set(found["chars"])), [])
        self.assertEqual(len(found["widths"]), 1)


# ---- the terminal view -----------------------------------------------------------------

TWO_PAGES = lines_file([
    b"@CLS@@X1EYellow on blue",
    b"@X9EBlinking yellow",
    b"@X07\xc9\xcd\xbb caf\x82 @USER@ @X0f",
    b"@X0A" + b"0123456789" * 10,
    b"@X0C" + b"R" * 80,
    b"@X07after",
    b"@PAUSE@",
    b"@CLS@@X0BPage two",
    b"@PAUSE@",
    b"@X0Cnever shown",
])


class TerminalViewTest(PaneTestCase):
    def start_view(self, data, env=None, height=25):
        work = make_workdir(self)
        write_bytes(os.path.join(work, "TOWNCRY.BBS"), data)
        pane = self.open_pane(cwd=work, env=env, height=height)
        pending = pane.type_command(f"clear; {q(bin_path('gzview'))}")
        return pane, pending

    def assert_restored(self, pane, result):
        self.assertEqual(result.status, 0)
        self.assertEqual(result.stty_before, result.stty_after)
        state = pane.terminal_state()
        self.assertTrue(state["cursor_visible"])
        self.assertTrue(state["wrap"])
        self.assertEqual((state["scroll_top"], state["scroll_bottom"]), (1, state["height"]))

    def test_pages_pause_a_key_goes_on_and_q_ends(self):
        pane, pending = self.start_view(TWO_PAGES)
        screen = pane.wait_for_text(PROMPT, row=25)
        assert_row(screen, 1, "Yellow on blue", fg=14, bg=1, blink=False)
        assert_row(screen, 2, "Blinking yellow", fg=14, bg=1, blink=True)
        assert_row(screen, 3, "\u2554\u2550\u2557 caf\u00e9 @USER@ @X0f", fg=7, bg=0)
        assert_row(screen, 4, "0123456789" * 8, fg=10, bg=0)
        assert_row(screen, 5, "0123456789" * 2, fg=10, bg=0)
        assert_row(screen, 6, "R" * 80, fg=12, bg=0)
        assert_row(screen, 7, "")  # the 80-column line's own line end
        assert_row(screen, 8, "after", fg=7, bg=0)
        assert_row(screen, 25, " " + PROMPT, fg=0, bg=7, rest=None)
        self.assertFalse(screen.cursor_visible)

        pane.send_keys(" ")
        screen = pane.wait_for_text("Page two", row=1)
        assert_row(screen, 1, "Page two", fg=11, bg=0)
        for row in range(2, 25):
            assert_row(screen, row, "")
        self.assertTrue(screen.contains(PROMPT))

        pane.send_keys("q")
        result = pane.wait_command(pending)
        self.assert_restored(pane, result)
        screen = pane.capture()
        self.assertFalse(screen.contains("never shown"))
        self.assertFalse(screen.contains(PROMPT))
        assert_row(screen, 1, "Page two", fg=11, bg=0)

    def test_esc_and_ctrl_c_end_at_a_pause_and_ctrl_c_before_one(self):
        for keys in (["Escape"], ["C-c"]):
            with self.subTest(keys=keys):
                pane, pending = self.start_view(TWO_PAGES)
                pane.wait_for_text(PROMPT, row=25)
                pane.send_key(*keys)
                result = pane.wait_command(pending)
                self.assert_restored(pane, result)
                self.assertFalse(pane.capture().contains("Page two"))

    def test_no_color_and_a_24_row_terminal(self):
        pane, pending = self.start_view(TWO_PAGES, env={"NO_COLOR": "1"}, height=24)
        screen = pane.wait_for_text(PROMPT, row=24)
        assert_row(screen, 1, "Yellow on blue", fg=None, bg=None)
        pane.send_keys("q")
        self.assert_restored(pane, pane.wait_command(pending))

    def test_a_terminal_taller_than_the_callers_screen_pauses_on_its_25th_row(self):
        pane, pending = self.start_view(TWO_PAGES, height=40)
        screen = pane.wait_for_text(PROMPT, row=25)
        assert_row(screen, 1, "Yellow on blue", fg=14, bg=1)
        pane.send_keys("q")
        self.assert_restored(pane, pane.wait_command(pending))

    def test_colorterm_truecolor_draws_the_pc_palette(self):
        pane, pending = self.start_view(TWO_PAGES, env={"COLORTERM": "truecolor"})
        screen = pane.wait_for_text(PROMPT, row=25)
        assert_row(screen, 1, "Yellow on blue", fg=14, bg=1)  # read back from 24-bit colours
        self.assertIn(b"38;2;255;255;85", pane.raw_output())
        pane.send_keys("q")
        self.assert_restored(pane, pane.wait_command(pending))

    def test_a_terminal_narrower_than_80_columns_is_refused_untouched(self):
        work = make_workdir(self)
        write_bytes(os.path.join(work, "TOWNCRY.BBS"), TWO_PAGES)
        pane = self.open_pane(cwd=work, width=79)
        mark = pane.raw_mark()
        result = pane.run(f"{q(bin_path('gzview'))} 2>err")
        self.assertEqual((result.status, result.stty_before), (1, result.stty_after))
        self.assertEqual(read_bytes(os.path.join(work, "err")),
                         b"Requires a terminal of at least 80 columns and 24 rows\n")
        self.assertNotIn(b"\x1b[?", pane.raw_since(mark))

    def test_a_bulletin_as_callers_see_it(self):
        data = write_bulletin(self, "My BBS", TYPED)
        pane, pending = self.start_view(data)
        screen = pane.wait_for_text(PROMPT, row=25)
        assert_row(screen, 3, "NewsLetter Last Updated ", fg=1, bg=0, rest=None)
        assert_row(screen, 5, "My BBS NewsLetter", fg=14, bg=0)
        assert_row(screen, 6, "\u2550" * 66, fg=12, bg=0)
        assert_row(screen, 7, TYPED[0], fg=15, bg=0)
        assert_row(screen, 9, TYPED[1].split(",")[0], fg=15, bg=0)
        assert_row(screen, 10, "Cyan text typed by the operator", fg=11, bg=0)
        assert_row(screen, 20, "Zorbek News Generator: Version 1.0", fg=7, bg=0)
        pane.send_keys("x")
        self.assert_restored(pane, pane.wait_command(pending))


class EightBitViewTest(unittest.TestCase):
    """The view on a Latin-1 terminal (a locale made with localedef), through a bare
    pseudo-terminal read by pyte as a Latin-1 terminal."""

    def test_glyphs_in_the_locales_set_and_no_c1_byte(self):
        locales = tempfile.mkdtemp(prefix="gzlocale-")
        self.addCleanup(shutil.rmtree, locales, True)
        made = os.path.join(locales, "en_US.ISO-8859-1")
        subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1", made],
                       capture_output=True)  # exits 1 on charmap warnings, makes it anyway
        self.assertTrue(os.path.isdir(made), "localedef made no Latin-1 locale")
        work = make_workdir(self)
        write_bytes(os.path.join(work, "TOWNCRY.BBS"),
                    b"@X0ECaf\x82 \xcd\xcd \x01\x9b\r\n@X07end\r\n")
        env = plain_environment(HOME=work, LANG="en_US.ISO-8859-1", LOCPATH=locales)
        with PtyTerminal([bin_path("gzview")], cwd=work, env=env) as run:
            self.assertEqual(run.wait_exit(), 0)
            output = bytes(run.output)
        self.assertEqual(sorted({b for b in output if 0x80 <= b <= 0x9F}), [])
        shown = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "pyte_screen.py"), "80",
                                "25", "latin-1"], input=output, capture_output=True, check=True)
        rows = json.loads(shown.stdout)["rows"]
        # The double rule in DEC line drawing's single one, the smiley (01h) as a look-alike,
        # 9Bh as its cent sign: never the C1 byte.
        self.assertEqual(rows[0].rstrip(), "Caf\u00e9 \u2500\u2500 o\u00a2")
        self.assertEqual(rows[1].rstrip(), "end")


# ---- --check ---------------------------------------------------------------------------

class CheckTest(PaneTestCase):
    def test_a_bulletin_of_ordinary_text_is_clean(self):
        data = write_bulletin(self, "My BBS", TYPED)
        work = make_workdir(self)
        write_bytes(os.path.join(work, "TOWNCRY.BBS"), data)
        result = gzview("--check", cwd=work)
        self.assertEqual((result.returncode, result.stderr, result.stdout), (0, b"", b""))

    def test_the_default_file_is_found_in_any_letter_case(self):
        # A board's folder may hold the bulletin as towncry.bbs; gazetik replaces that one.
        work = make_workdir(self)
        write_bytes(os.path.join(work, "towncry.bbs"), b"@X0Fok\r\nbell\x07\r\n")
        result = gzview("--check", cwd=work)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertEqual(result.stderr.decode().splitlines(), [
            "towncry.bbs:2: control bytes in the text (07h): a caller's terminal acts on them"])

    def test_each_finding_is_one_line_with_its_line_number(self):
        work = make_workdir(self)
        path = os.path.join(work, "bad.bbs")
        write_bytes(path, b"@X0Fok\r\n@X0f" + b"w" * 77 + b"\r\nbell\x07\x1b]0;t\x07\n"
                    b"\xe2\x82\xacuro \xe2\x80\x94 BBS\r\n@X0C" + b"\xcd" * 80 + b"\r\n"
                    + b"row\r\n" * 20 + b"end")
        result = gzview("--check", path)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode().splitlines(), [
            f"{path}:2: malformed colour code \"@X0f\": shown as text",
            f"{path}:2: 81 columns wide: a caller's screen wraps it after 80",
            f"{path}:3: control bytes in the text (07h, 1Bh): a caller's terminal acts on them",
            f"{path}:3: ends in LF without CR",
            f"{path}:4: UTF-8 text (\"\\xE2\\x82\\xAC\" first): a caller sees each of its bytes "
            "as a code page 437 glyph",
            f"{path}:5: exactly 80 columns: a caller's terminal that wraps at once leaves an "
            "empty row",
            f"{path}:26: the file does not end in CR LF",
            f"{path}:26: a screen of 28 rows since line 1: a caller's 24-row window loses its "
            "top before the end",
        ])


# ---- bad input -------------------------------------------------------------------------

# The only bytes of the terminal view that are no glyph: CR, LF, BS, the renderer's CSI
# sequences and the cursor's colour asked, set and given back (no other OSC, DCS or strings).
CSI = re.compile(r"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\]12;(\?|#aaaaaa)\x07|\x1b\]112;\x07")
CONTROL = re.compile(r"[\x00-\x07\x09\x0b-\x0c\x0e-\x1f\x7f-\x9f]")


def assert_only_own_sequences(testcase, raw):
    text = raw.decode("utf-8")  # strict: a raw byte 80h-FFh of the file fails here
    bare = CSI.sub("", text)
    testcase.assertIsNone(CONTROL.search(bare), repr(bare[:200]))


def random_bytes(size, seed):
    return random.Random(seed).randbytes(size)


HOSTILE = b"@X0Ftitle\x1b]0;PWNED\x07 \x1b[31mRED \x1bc\x9b2J\x00\x08\x7f\r\n"


class BadInputTest(PaneTestCase):
    def files(self):
        work = make_workdir(self)
        files = {
            "empty": b"",
            "hostile": HOSTILE,
            "random": random_bytes(256 * 1024, 15),
            "ten MB": random_bytes(10 * 1024 * 1024, 10),
        }
        paths = {}
        for name, data in files.items():
            paths[name] = os.path.join(work, name.replace(" ", "_"))
            write_bytes(paths[name], data)
        return paths

    def test_missing_unreadable_and_wrong_command_lines_exit_2(self):
        work = make_workdir(self)
        for args, message in [
            (["nope.bbs"], "gzview: cannot read nope.bbs: No such file or directory\n"),
            (["--ansi", "nope.bbs"], "gzview: cannot read nope.bbs: No such file or directory\n"),
            (["--check"], "gzview: no TOWNCRY.BBS in this folder\nName a display file "
                          "(gzview FILE), or run gazetik here first to write it.\n"),
            (["--utf8", "."], "gzview: cannot read .: Is a directory\n"),
            (["--x\x1b[2J"], "gzview: unknown option '--x?[2J'\nTry 'gzview --help'.\n"),
            (["--ansi", "--utf8", "f"], "gzview: one more option '--utf8'\n"
                                        "Try 'gzview --help'.\n"),
            (["--check", "--bogus"], "gzview: unknown option '--bogus'\n"
                                     "Try 'gzview --help'.\n"),
            (["a", "b"], "gzview: one file only\nTry 'gzview --help'.\n"),
        ]:
            with self.subTest(args=args):
                result = gzview(*args, cwd=work, stdin=subprocess.DEVNULL)
                self.assertEqual((result.returncode, result.stderr.decode(), result.stdout),
                                 (2, message, b""))

    def test_a_failed_write_is_reported(self):
        work = make_workdir(self)
        path = os.path.join(work, "TOWNCRY.BBS")
        small = os.path.join(work, "SMALL.BBS")
        write_bytes(path, b"@X0Fnews\r\n" * 20000)
        write_bytes(small, b"@X0Fnews\r\n")  # the whole page written at the end
        for mode, path in (("--ansi", path), ("--utf8", path), ("--html", path),
                           ("--html", small)):
            with self.subTest(mode=mode, path=path), open("/dev/full", "wb") as full:
                result = subprocess.run([bin_path("gzview"), mode, path], stdout=full,
                                        stderr=subprocess.PIPE)
                self.assertEqual((result.returncode, result.stderr),
                                 (2, b"gzview: writing standard output: No space left on device\n"))

    def test_renderings_and_check_of_bad_files(self):
        for name, path in self.files().items():
            with self.subTest(name):
                data = read_bytes(path)
                ansi = gzview("--ansi", path, timeout=60)
                self.assertEqual(ansi.returncode, 0)
                body, sauce = ansi.stdout[:-SAUCE_SIZE], ansi.stdout[-SAUCE_SIZE:]
                self.assertTrue(sauce.startswith(b"\x1aSAUCE00"))
                # Code page 437 bytes, but no control byte other than CR LF and our SGR.
                bare = CSI.sub("", body.decode("latin-1")).replace("\r\n", "")
                self.assertIsNone(re.search(r"[\x00-\x1f\x7f]", bare), name)
                utf8 = gzview("--utf8", path, timeout=60)
                self.assertEqual(utf8.returncode, 0)
                assert_only_own_sequences(self, utf8.stdout.replace(b"\r\n", b""))
                check = gzview("--check", path, timeout=60)
                self.assertEqual(check.returncode, 0 if not data else 1)
                for line in check.stderr.decode("ascii").splitlines():
                    self.assertRegex(line, r"^" + re.escape(path) + r":\d+: [ -~]+$")

    def test_terminal_view_of_bad_files(self):
        for name, path in self.files().items():
            with self.subTest(name):
                # Direct: every byte the view writes; then in a shell: the terminal after it.
                pane = self.open_pane(command=[bin_path("gzview"), path])
                self.assertEqual(pane.wait_exit(timeout=60).status, 0)
                assert_only_own_sequences(self, pane.raw_output())
                if name == "hostile":
                    screen = pane.capture()
                    self.assertTrue(screen.contains("title\u2190]0;PWNED\u2022 \u2190[31mRED"))
                    self.assertNotIn("PWNED", pane.display("#{pane_title}"))
                pane = self.open_pane()
                result = pane.run(f"clear; {q(bin_path('gzview'))} {q(path)}", timeout=60)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.stty_before, result.stty_after)
                self.assertTrue(pane.terminal_state()["cursor_visible"])


# ---- streaming -------------------------------------------------------------------------

def peak_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def fed_fifo(testcase, work, name, data):
    """A FIFO that a writer keeps feeding `data`, again and again, until the test ends."""
    path = os.path.join(work, name)
    os.mkfifo(path)
    script = "import sys\nwhile True: sys.stdout.buffer.write(%r)\n" % data
    writer = subprocess.Popen(["sh", "-c", f"exec {q(sys.executable)} -c {q(script)} > {q(path)}"],
                              stderr=subprocess.DEVNULL)
    testcase.addCleanup(lambda: (writer.kill(), writer.wait()))
    return path


class StreamingTest(PaneTestCase):
    """Every mode reads the file in pieces: endless input keeps memory flat, --check tells
    a finding while the file still comes, and Ctrl-C ends the view wherever it stands."""

    MOST_KIB = 16 * 1024

    def test_endless_input_in_every_mode_keeps_memory_flat(self):
        # AddressSanitizer's shadow memory and quarantine are no part of the viewer's figure.
        sanitized = b"__asan_init" in read_bytes(bin_path("gzview"))
        work = make_workdir(self)
        sources = {"/dev/zero": None, "a FIFO of text without a line end": b"@X1Fword ",
                   "a FIFO of bare LFs": b"\n" * 4096}
        for label, data in sources.items():
            for mode in ("--check", "--ansi", "--utf8", "--html"):
                with self.subTest(label, mode=mode):
                    path = fed_fifo(self, work, f"fifo{mode}{len(data)}", data) if data else "/dev/zero"
                    view = subprocess.Popen([bin_path("gzview"), mode, path],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    try:
                        time.sleep(1.0)  # the old viewer held 500 MB of /dev/zero by then
                        self.assertIsNone(view.poll(), "it ended by itself")
                        if not sanitized:
                            self.assertLess(peak_kib(view.pid), self.MOST_KIB)
                    finally:
                        view.kill()
                        view.wait()

    def test_check_tells_a_finding_while_the_file_still_comes(self):
        work = make_workdir(self)
        path = fed_fifo(self, work, "check", b"@X0F" + b"w" * 100 + b"\n")
        view = subprocess.Popen([bin_path("gzview"), "--check", path], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        try:
            first = view.stderr.readline().decode()
        finally:
            view.kill()
            view.wait()
            view.stderr.close()
        self.assertEqual(first, f"{path}:1: 100 columns wide: a caller's screen wraps it after 80\n")

    def test_ctrl_c_ends_the_view_of_a_line_without_end_and_of_a_silent_pipe(self):
        work = make_workdir(self)
        huge = os.path.join(work, "HUGE.BBS")
        with open(huge, "wb") as f:
            f.truncate(1 << 30)  # 1 GiB of NUL bytes, sparse: no line end anywhere
        silent = os.path.join(work, "silent")
        os.mkfifo(silent)
        # The writer keeps the FIFO open and sends nothing after its first words.
        holder = subprocess.Popen(["sh", "-c", f"exec 3>{q(silent)}; printf 'no line end' >&3; "
                                               "exec sleep 600"])
        self.addCleanup(lambda: (holder.kill(), holder.wait()))
        for label, path in (("1 GiB without a line end", huge), ("a pipe that sends nothing", silent)):
            with self.subTest(label):
                pane = self.open_pane(cwd=work)
                pending = pane.type_command(f"{q(bin_path('gzview'))} {q(path)}")
                pane.wait_for(lambda screen: not pane.terminal_state()["cursor_visible"],
                              what="the view started")
                pane.send_key("C-c")
                result = pane.wait_command(pending)
                self.assertEqual((result.status, result.stty_before), (0, result.stty_after))
                self.assertTrue(pane.terminal_state()["cursor_visible"])

    def test_the_sauce_record_of_a_pipe_has_its_title_and_rows(self):
        data = lines_file([b"@CLS@", b"@X0EPiped BBS NewsLetter", *[b"@X07row"] * 30])
        work = make_workdir(self)
        path = os.path.join(work, "TOWNCRY.BBS")
        write_bytes(path, data)
        from_file = gzview("--ansi", path).stdout
        piped = subprocess.run(f"cat {q(path)} | {q(bin_path('gzview'))} --ansi /dev/stdin",
                               shell=True, capture_output=True, check=True).stdout
        sauce = piped[-SAUCE_SIZE:]
        self.assertEqual(sauce[8:43].rstrip(b" "), b"Piped BBS NewsLetter")
        self.assertEqual(int.from_bytes(sauce[99:101], "little"), 32)
        self.assertEqual(piped[:-SAUCE_SIZE], from_file[:-SAUCE_SIZE])


class NoTerminalTest(unittest.TestCase):
    def test_the_view_needs_a_terminal_and_the_other_modes_do_not(self):
        work = make_workdir(self)
        write_bytes(os.path.join(work, "TOWNCRY.BBS"), b"@CLS@\r\n@X0Fnews\r\n@PAUSE@\r\n")
        setsid = [shutil.which("setsid"), "-w", bin_path("gzview")]
        for args, status, err in [([], 1, b"Requires a terminal\n"), (["--ansi"], 0, b""),
                                  (["--utf8"], 0, b""), (["--check"], 0, b"")]:
            with self.subTest(args=args):
                result = subprocess.run(setsid + args, cwd=work, capture_output=True,
                                        stdin=subprocess.DEVNULL)
                self.assertEqual((result.returncode, result.stderr), (status, err))


class OptionsTest(unittest.TestCase):
    def test_help_and_version(self):
        help_text = gzview("--help")
        self.assertEqual(help_text.returncode, 0)
        self.assertTrue(help_text.stdout.startswith(b"Usage: gzview [--ansi | --utf8 | --html | --check]"))
        version = gzview("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout.decode(), r"^gzview \(Gazetik\) \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    unittest.main()
