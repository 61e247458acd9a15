#!/usr/bin/python3
"""Makes cp437_unifont.woff, the font that gzview --html embeds: the glyphs of code page 437
(the PC's symbols for bytes 01h-1Fh and 7Fh included) cut from GNU Unifont, each 8x16
pixels in a cell of the same width. Run by hand when the glyph set changes; the result is
checked in, so that a build needs neither the font nor fontTools.

    /usr/bin/python3 viewer/fonts/make_cp437_font.py [UNIFONT.otf]

Needs Debian's fonts-unifont and python3-fonttools. The font keeps its copyright and
licence records (nameIDs 0, 13 and 14): SIL Open Font License 1.1, or GNU GPL 2 or later
with the font embedding exception.
"""

import os
import sys

from fontTools import subset

UNIFONT = "/usr/share/fonts/opentype/unifont/unifont.otf"
HERE = os.path.dirname(os.path.abspath(__file__))

# The PC's glyphs of bytes 00h-1Fh and 7Fh (text/code_page.cpp holds the same table).
LOW = [
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
]
HOUSE = 0x2302


def code_points():
    high = [ord(bytes([b]).decode("cp437")) for b in range(0x80, 0x100)]
    return sorted(set(LOW + list(range(0x20, 0x7F)) + [HOUSE] + high))


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else UNIFONT
    out = os.path.join(HERE, "cp437_unifont.woff")
    options = subset.Options()
    options.flavor = "woff"
    options.name_IDs = ["*"]
    options.name_legacy = True
    options.name_languages = ["*"]
    options.layout_features = []
    options.notdef_outline = True
    options.hinting = False
    options.prune_unicode_ranges = False  # this fontTools fails on the font's OS/2 bits
    font = subset.load_font(source, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=code_points())
    subsetter.subset(font)
    font["head"].modified = font["head"].created  # the same bytes on every run
    subset.save_font(font, out, options)
    print(f"{out}: {os.path.getsize(out)} bytes, {len(code_points())} code points")


if __name__ == "__main__":
    main()
