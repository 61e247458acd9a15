"""Plays recorded terminal bytes into pyte as a terminal of an 8-bit character set and
prints its rows as JSON. SET is "latin-1" (each byte one character, ESC ( 0 the DEC
special-graphics set) or "cp437" (each byte its code page 437 character). Run by the
system's python3, which has python3-pyte:

    /usr/bin/python3 pyte_screen.py COLUMNS ROWS SET < recorded-bytes
"""

import json
import sys

import pyte


def main():
    columns, rows, charset = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    screen = pyte.Screen(columns, rows)
    data = sys.stdin.buffer.read()
    if charset == "cp437":
        pyte.Stream(screen).feed(data.decode("cp437"))
    else:
        stream = pyte.ByteStream(screen)
        stream.use_utf8 = False
        stream.feed(data)
    json.dump({"rows": screen.display, "cursor": [screen.cursor.y + 1, screen.cursor.x + 1]},
              sys.stdout)


if __name__ == "__main__":
    main()
