"""Helpers shared by the fault-matrix and bad-input tests: the code page 437 glyphs a
byte is drawn as, keys sent without splitting a UTF-8 character between two tmux calls,
whole-tree listings (directories and hidden files included), process states, and a
small table printer for the outcomes that the tests report."""

import os
import time

from tmux_harness import HarnessTimeout, proc_stat, q, read_bytes, timeout_scale, write_bytes

# The glyphs of bytes 00h-1Fh and 7Fh, as the PC's character generator draws them.
_LOW_GLYPHS = (
    " \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b"
    "\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f"
    "\u2194\u25b2\u25bc"
)
_HOUSE = "\u2302"
# Bytes no key gives: Ctrl-C breaks, DEL is Backspace.
UNTYPABLE = {3, 0x7F}


def glyph(byte):
    """The character a terminal shows for one code page 437 byte."""
    if byte < 0x20:
        return _LOW_GLYPHS[byte]
    if byte == 0x7F:
        return _HOUSE
    if byte == 0xFF:
        return " "  # the no-break space is drawn as a plain blank
    return bytes([byte]).decode("cp437")


def glyphs(data):
    return "".join(glyph(b) for b in data)


def key_for_byte(byte):
    """What a keyboard sends to give this code page 437 byte: ASCII and the control
    codes as themselves, the rest as the UTF-8 of their glyph (0xFF as a no-break space).
    3 and 127 have no key: raw they are Ctrl-C and Backspace, and a picture never gives
    a control byte."""
    if byte in UNTYPABLE:
        raise ValueError(f"no key gives byte {byte}")
    if byte < 0x80:
        return bytes([byte])
    return bytes([byte]).decode("cp437").encode()


def send_units(pane, units, chunk=240):
    """Sends keys (each a bytes object) in as few tmux calls as fit, never cutting one
    key between two calls: a UTF-8 character split across calls could be taken for a
    malformed one when the second call comes late."""
    batch = []
    size = 0
    for unit in units:
        if batch and size + len(unit) > chunk:
            _send_hex(pane, b"".join(batch))
            batch, size = [], 0
        batch.append(unit)
        size += len(unit)
    if batch:
        _send_hex(pane, b"".join(batch))


def _send_hex(pane, data):
    pane.tmux("send-keys", "-t", pane.pane_id, "-H", *(f"{b:02x}" for b in data))


def tree(directory):
    """Every entry under directory, hidden ones and directories included, as
    {relative path: 'dir' | (mode, bytes) | ('link', target) | 'other'}."""
    out = {}
    for root, dirs, files in os.walk(directory):
        for name in dirs:
            out[os.path.relpath(os.path.join(root, name), directory)] = "dir"
        for name in files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, directory)
            if os.path.islink(path):
                out[rel] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                out[rel] = (os.stat(path).st_mode, read_bytes(path))
            else:
                out[rel] = "other"
    return out


def hidden_entries(directory):
    """Names starting with a dot anywhere under directory: left-over temporary files."""
    found = []
    for root, dirs, files in os.walk(directory):
        found += [os.path.relpath(os.path.join(root, n), directory)
                  for n in dirs + files if n.startswith(".")]
    return sorted(found)


def describe_change(before, after):
    """A short text naming what differs between two tree() results."""
    added = sorted(set(after) - set(before))
    removed = sorted(set(before) - set(after))
    changed = sorted(k for k in set(before) & set(after) if before[k] != after[k])
    parts = []
    for what, names in (("added", added), ("removed", removed), ("changed", changed)):
        if names:
            parts.append(f"{what} {names}")
    return "; ".join(parts) or "unchanged"


def process_state(pid):
    """The state letter from /proc (R, S, T, Z...), or None when the process is gone."""
    stat = proc_stat(pid)
    return stat[0] if stat else None


def wait_state(pid, states, timeout):
    deadline = time.monotonic() + timeout * timeout_scale()
    while True:
        state = process_state(pid)
        if state in states:
            return state
        if time.monotonic() > deadline:
            raise HarnessTimeout(f"process {pid} is in state {state}, not {states}")
        time.sleep(0.01)


def time_until_gone(pid, limit):
    """Seconds until the process has ended (a zombie counts), or None when it still runs
    after `limit` seconds (scaled like every other wait)."""
    start = time.monotonic()
    deadline = start + limit * timeout_scale()
    while True:
        state = process_state(pid)
        if state in (None, "Z", "X"):
            return time.monotonic() - start
        if time.monotonic() > deadline:
            return None
        time.sleep(0.005)


def format_table(header, rows):
    """Rows of strings as a fixed-width table; the last column is left unpadded."""
    widths = [max(len(str(r[i])) for r in [header, *rows]) for i in range(len(header) - 1)]

    def line(row):
        cells = [str(c).ljust(w) for c, w in zip(row, widths)]
        return "  ".join(cells + [str(row[-1])])

    rule = "  ".join("-" * w for w in widths + [len(header[-1])])
    return "\n".join([line(header), rule, *(line(r) for r in rows)])


class StopScript:
    """Runs a command line under a job-controlling bash script that notes what a stop
    leaves behind: when the job stops, the script records its status and the terminal's
    modes (stty -g) before anyone could repair them, then waits for go() and continues
    the job in the foreground (fg: SIGCONT), recording the modes again at its end. An
    interactive shell cannot be used for this: it resets the modes itself on a stop."""

    def __init__(self, directory, cmdline):
        self.dir = directory
        self.path = os.path.join(directory, "stop.sh")
        self.files = {n: os.path.join(directory, n) for n in ("stopped", "status", "go", "end")}
        f = {n: q(p) for n, p in self.files.items()}
        write_bytes(self.path, (
            "set -m\n"
            f"{cmdline}\n"
            f"s=$?; stty -g > {f['stopped']}; echo $s > {f['status']}\n"
            f"while [ ! -e {f['go']} ]; do sleep 0.02; done\n"
            "fg > /dev/null\n"
            f"s=$?; stty -g > {f['end']}; exit $s\n").encode())

    def command(self):
        return "bash --norc --noprofile " + q(self.path)

    def wait_stopped(self, timeout=5.0):
        """(status the job stopped with, stty -g at that moment)."""
        deadline = time.monotonic() + timeout * timeout_scale()
        # echo writes the status and its line end at once; until then the file may be
        # missing or empty.
        while not self._complete("status"):
            if time.monotonic() > deadline:
                raise HarnessTimeout("the job did not stop")
            time.sleep(0.01)
        status = read_bytes(self.files["status"]).decode().strip()
        return int(status) if status.isdigit() else status, self.stty("stopped")

    def _complete(self, name):
        try:
            return read_bytes(self.files[name]).endswith(b"\n")
        except OSError:
            return False

    def go(self):
        write_bytes(self.files["go"], b"")

    def stty(self, name):
        return read_bytes(self.files[name]).decode().strip()
