#!/usr/bin/env python3
"""Measures Gazetik's figures side by side with their floors and peers and prints two
tables: the goals (each figure as a ratio to its reference), then the details.

A benchmark, not a test: it never fails on a time. Usage:
    bench.py DIST_DIR TOOLS_DIR [--runs N]
DIST_DIR holds the programs; TOOLS_DIR holds ncurses_screens, write_bytes, ask_bytes and pty_start.
Every program runs on a fresh pseudo-terminal (80x25 unless said) that answers the
queries as a terminal would: the cursor on the last row, column 1; modes by DECRQM; and
the device attributes, which a program may ask last to know that every answer is in.
"""
import argparse
import fcntl
import os
import pty
import random
import re
import resource
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

CURSOR_QUERY = b"\x1b[6n"
# The queries a terminal answers here, and how (xterm's answers).
QUERY = re.compile(rb"\x1b\[(6n|\?(\d+)\$p|0?c|>0?c)")


def answer_for(match, rows):
    query = match.group(1)
    if query == b"6n":
        return b"\x1b[%d;1R" % rows
    if query.endswith(b"$p"):
        mode = int(match.group(2))
        return b"\x1b[?%d;%d$y" % (mode, 1 if mode == 7 else 2)
    if query.startswith(b">"):
        return b"\x1b[>41;380;0c"
    return b"\x1b[?62;22c"


class PtyRun:
    """One program on its own pseudo-terminal; everything it writes is recorded."""

    def __init__(self, argv, cwd=None, env=None, rows=25, columns=80):
        self.started = time.perf_counter()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if cwd:
                os.chdir(cwd)
            os.execve(argv[0], argv, env or child_environment())
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.rows = rows
        self.output = bytearray()
        self.scanned = 0  # queries before this offset are answered
        self.answered = False
        self.status = None
        self.rusage = None

    def pump(self, timeout):
        """Reads what arrives within `timeout`; False once the program has gone."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            return False
        self.output += data
        # A query cut between two reads is found whole in the next: look back a little.
        for match in QUERY.finditer(self.output, max(0, self.scanned - 8)):
            if match.end() <= self.scanned:
                continue
            os.write(self.fd, answer_for(match, self.rows))
            self.answered = True
            self.scanned = match.end()
        return True

    def quiet(self, seconds=0.15):
        """Reads until nothing arrives for `seconds`."""
        while True:
            before = len(self.output)
            if not self.pump(seconds) or len(self.output) == before:
                return

    def send(self, data):
        mark = len(self.output)
        os.write(self.fd, data)
        return mark

    def finish(self, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline and self.pump(0.05):
            pass
        _, status, self.rusage = os.wait4(self.pid, 0)
        self.status = status
        self.elapsed = time.perf_counter() - self.started
        os.close(self.fd)
        return bytes(self.output)


def child_environment():
    env = {"PATH": "/usr/bin:/bin", "TERM": "xterm-256color", "LANG": "C.UTF-8"}
    env["HOME"] = os.environ.get("HOME", "/tmp")
    return env


def visible_text_bytes(lines):
    """The screen's text in UTF-8, a line end after each row."""
    return sum(len(line.rstrip().encode()) + 1 for line in lines)


def screen_lines(bytes_out):
    """The text rows a terminal would show, from a very small VT model (enough to count)."""
    return [line for line in bytes_out.decode("utf-8", "replace").splitlines()]


INFO_TEXT = [
    "Software Name: ZORBEK NEWSLETTER GENERATOR", "Version: 1.0 Beta 1", None,
    "Compiled Date: 4/10/97", "Programmer: Tovrelle", "For use with: TriBBS Software",
    "-" * 39, "Other Stats And Stuff", "-" * 39,
    "Cans of Pepsi consumed during software writing: 21 1/2",
    "Number of headaches: 1 (Took Asprin All Better Now)",
    "Number of lbs. Lost during software writing: 3 lbs",
    "Number of Programming Languages used to write program: 3",
    "PB&J Sandwatches consumed: 5 1/2 (Dog took the other 1/2) (Damn Dog!)",
    "Number of phone calls answered(Voice): 7", "Number of phone calls made: 1",
    "Lines of code in this version: 115 actually 80 of important stuff",
    "Try GAZETIK.EXE PEPSI for something interesting :)",
]
BANNER = ["Towncry Generator", "Zorbek Shareware"]
USAGE_TEXT = BANNER + ["Usage: GAZETIK <BBS NAME>, <INFO>",
                       "BBS NAME= Your BBS Name used for making newsletter",
                       "INFO= Displays information about this program"]
PEPSI_TEXT = ["Contains:",
              "Carbonated water, high fructose corn syrup and/or sugar carmel color,",
              "phosphoric acid caffeine, citric acid and natural flavors.", "", "",
              "Now Thats Quility Education!",
              "btw does the and/or make any sence to you? And is 'including'",
              "and or is saying one or the other. Hehe.. funny! To me anyways :)"]
ENTRY_TEXT = ["Zorbek TriBBS Bulletin Generator Vesion 1.0 Beta 1", "", "\u2550" * 47, "",
              "Enter Heading Of NewsLetter", "1>"]
INTRO_TEXT = ["This Will Install Zorbek News Generator 1.0 on your PC", "",
              "Make sure that everything is included before you start",
              "Files should be in the /home/sysop/dist directory:", "", "INSTALL.EXE",
              "GAZETIK.EXE", "GAZETIK.DOC", "README.DOC", "",
              "If you don't please abort this install!"]


def measure_screen(argv, cwd=None, stop_after_drawn=False, rows=25, columns=80):
    run = PtyRun(argv, cwd=cwd, rows=rows, columns=columns)
    if stop_after_drawn:
        run.quiet(0.3)
        size = len(run.output)
        os.kill(run.pid, 9)
        run.finish()
        return size
    return len(run.finish())


def ncurses_bytes(tools, name):
    run = PtyRun([os.path.join(tools, "ncurses_screens"), name])
    return len(run.finish())


def key_costs(dist):
    """Bytes per typed key, per Backspace, and for Esc of a 60-character line."""
    with tempfile.TemporaryDirectory() as work:
        run = PtyRun([os.path.join(dist, "gazetik"), "Bench"], cwd=work)
        run.quiet(0.3)
        per_key = []
        for _ in range(60):
            mark = run.send(b"a")
            while len(run.output) == mark:
                run.pump(1)
            run.quiet(0.02)
            per_key.append(len(run.output) - mark)
        mark = run.send(b"\x7f")
        while len(run.output) == mark:
            run.pump(1)
        run.quiet(0.05)
        backspace = len(run.output) - mark
        mark = run.send(b"\x1b")
        run.quiet(0.3)
        esc = len(run.output) - mark
        run.send(b"\x03")
        run.finish()
    return statistics.mean(per_key), backspace, esc


def start_times(dist, tools, runs, core=None, ask=False, typeahead=None):
    """Medians in seconds from the C harness (bench/pty_start.c): gazetik INFO to its first
    frame and to its exit, and a C program writing the same bytes, in interleaved runs. With
    `core`, the harness and the programs run on that one core only. With `ask`, also a C
    program that asks gazetik's questions first (bench/ask_bytes.c): two more figures. With
    `typeahead`, those keys wait in the terminal's input at start, so gazetik asks nothing."""
    pin = ["taskset", "-c", str(core)] if core is not None else []
    env = dict(os.environ)
    if ask:
        env["PTY_START_ASK"] = os.path.join(tools, "ask_bytes")
    if typeahead:
        env["PTY_START_TYPEAHEAD"] = typeahead
    done = subprocess.run(pin + [os.path.join(tools, "pty_start"), str(runs),
                                 os.path.join(tools, "write_bytes"), os.path.join(dist, "gazetik"),
                                 "INFO"], capture_output=True, text=True, check=True, env=env)
    return tuple(float(v) / 1e6 for v in done.stdout.split())


def quietest_core():
    """The core this process may use that has taken the fewest device interrupts (a disk's
    interrupts on the harness's core would be timed as start-up)."""
    allowed = sorted(os.sched_getaffinity(0))
    try:
        with open("/proc/interrupts") as table:
            cpus = [int(name[3:]) for name in table.readline().split()]
            counts = dict.fromkeys(cpus, 0)
            for line in table:
                fields = line.split()
                if not fields or not fields[0].rstrip(":").isdigit():
                    continue  # only devices' lines, not the timer's and the like
                for cpu, field in zip(cpus, fields[1:]):
                    counts[cpu] += int(field) if field.isdigit() else 0
    except (OSError, ValueError):
        return allowed[-1]
    return min(allowed, key=lambda cpu: (counts.get(cpu, 0), -cpu))


def pinned_start_runs(dist, tools, runs, core, rounds=9, **options):
    """The start-up goal's runs: `rounds` runs of the harness on one core (one run's medians
    still move by some hundredths from run to run on a shared machine)."""
    return [start_times(dist, tools, runs, core, **options) for _ in range(rounds)]


def start_ratios(results, program=0):
    """The medians over runs of the harness of each run's figures and first-frame and exit
    ratios; `program` 4 takes the asking C program's figures in gazetik's place."""
    first = statistics.median(r[program] for r in results)
    total = statistics.median(r[program + 1] for r in results)
    floor_first = statistics.median(r[2] for r in results)
    floor_total = statistics.median(r[3] for r in results)
    first_ratio = statistics.median(r[program] / r[2] for r in results)
    total_ratio = statistics.median(r[program + 1] / r[3] for r in results)
    return (first, floor_first, first_ratio), (total, floor_total, total_ratio)


def gzedit_bulletin(dist, work):
    """A bulletin in `work`, written by gzwrite, for gzedit to open: a short heading (where
    keys are typed) and ten body lines of 67 characters."""
    lines = ("Bench heading\n" + "".join(f"line {n} " + "x" * 60 + "\n"
                                         for n in range(10))).encode()
    subprocess.run([os.path.join(dist, "gzwrite"), "Bench"], input=lines, cwd=work,
                   check=True)


def gzedit_start_times(dist, tools, runs):
    """As start_times, for gzedit opening a bulletin, ended by Ctrl-Q once it has drawn."""
    with tempfile.TemporaryDirectory() as work:
        gzedit_bulletin(dist, work)
        done = subprocess.run([os.path.join(tools, "pty_start"), str(runs),
                               os.path.join(tools, "write_bytes"), os.path.join(dist, "gzedit")],
                              capture_output=True, text=True, check=True, cwd=work,
                              env=dict(os.environ, PTY_START_KEYS="\x11"))
    first, total, floor_first, floor_total = (float(v) / 1e6 for v in done.stdout.split())
    return first, total, floor_first, floor_total


def gzedit_costs(dist):
    """gzedit's bytes: its first screen; a key typed at a line's end (the mean of 20, the
    first of which sets the text's colour), a line move, the preview and the way back from
    it; and its peak resident set in KiB."""
    with tempfile.TemporaryDirectory() as work:
        gzedit_bulletin(dist, work)
        run = PtyRun([os.path.join(dist, "gzedit")], cwd=work)
        run.quiet(0.3)
        screen = len(run.output)
        run.send(b"\x1b[F")  # End
        run.quiet(0.1)
        costs = []
        for key in [b"a"] * 20 + [b"\x1b[B"]:  # keys typed, then Down
            mark = run.send(key)
            while len(run.output) == mark:
                run.pump(1)
            run.quiet(0.05)
            costs.append(len(run.output) - mark)
        costs = [statistics.mean(costs[:-1]), costs[-1]]
        for key in (b"\x1b[15~", b"q"):  # the preview (F5), and the way back
            mark = run.send(key)
            while len(run.output) == mark:
                run.pump(1)
            run.quiet(0.1)
            costs.append(len(run.output) - mark)
        run.send(b"\x03")
        run.finish()
        kib = peak_kib([os.path.join(dist, "gzedit")], cwd=work, stop_after_drawn=True) \
            if os.path.exists("/usr/bin/time") else None
    return screen, costs, kib


def peak_kib(argv, cwd=None, stop_after_drawn=False, timeout=8):
    """Peak resident set of `argv` in KiB, measured by time(1) around the program alone
    (the pseudo-terminal's forked child would otherwise count this script's memory)."""
    with tempfile.NamedTemporaryFile(mode="r") as report:
        run = PtyRun(["/usr/bin/time", "-o", report.name, "-f", "%M"] + argv, cwd=cwd)
        if stop_after_drawn:
            run.quiet(0.3)
            subprocess.run(["pkill", "-TERM", "-P", str(run.pid)], check=False)
        run.finish(timeout=timeout)
        text = report.read().strip().splitlines()
        return int(text[-1]) if text and text[-1].isdigit() else None


def peak_memory(dist):
    """Peak resident set in KiB of gazetik INFO and of install up to its first question."""
    if not os.path.exists("/usr/bin/time"):
        return None, None
    gazetik_kib = peak_kib([os.path.join(dist, "gazetik"), "INFO"])
    with tempfile.TemporaryDirectory() as work:
        for name in ("gazetik", "install"):
            shutil.copy(os.path.join(dist, name), work)
        install_kib = peak_kib([os.path.join(work, "install")], cwd=work, stop_after_drawn=True)
    return gazetik_kib, install_kib


PASTE_BYTES = 100 * 1024


def fixed_costs(dist):
    """Bytes the start-up sends before the first frame (queries and modes) and the end
    after the last (modes given back, cursor parked), for gazetik INFO."""
    run = PtyRun([os.path.join(dist, "gazetik"), "INFO"])
    out = run.finish()
    start = out.index(b"\x1b[?1036h") + len(b"\x1b[?1036h")
    end = out.rindex(b"\x1b[?1036")
    return start, len(out) - end


def paste_into(run, data, done):
    """Writes `data` to the program's terminal as fast as it takes it, reading its output
    meanwhile; seconds until done(output) holds."""
    started = time.perf_counter()
    view = memoryview(data)
    os.set_blocking(run.fd, False)
    while not done(run.output):
        if time.perf_counter() - started > 30 or os.waitpid(run.pid, os.WNOHANG)[0]:
            os.set_blocking(run.fd, True)
            raise RuntimeError(f"the paste was not taken: {bytes(run.output[-200:])!r}")
        if view:
            try:
                view = view[os.write(run.fd, view[:4096]):]
            except BlockingIOError:
                pass
        ready, _, _ = select.select([run.fd], [], [], 0 if view else 1)
        if ready:
            try:
                run.output += os.read(run.fd, 65536)
            except (BlockingIOError, OSError):
                pass
    elapsed = time.perf_counter() - started
    os.set_blocking(run.fd, True)
    return elapsed


def paste_times(dist, runs):
    """A 100 KB paste, one line of it, taken as the heading (the first 255 characters kept,
    the rest read and dropped), against a reader of the same bytes on a pty in raw mode
    (head -c, which reads as cat does and ends when it has them all)."""
    line = b"x" * (PASTE_BYTES - 1) + b"\r"
    ours, reader = [], []
    with tempfile.TemporaryDirectory() as work:
        for _ in range(runs):
            run = PtyRun([os.path.join(dist, "gazetik"), "Bench"], cwd=work)
            run.quiet(0.3)
            ours.append(paste_into(run, line, lambda out: b"Enter Body Of NewsLetter" in out))
            os.kill(run.pid, 9)
            run.finish()
    for _ in range(runs):
        script = f"stty raw -echo; echo ready; head -c {PASTE_BYTES} >/dev/null; echo done"
        run = PtyRun(["/bin/sh", "-c", script])
        while b"ready" not in run.output:
            run.pump(1)
        reader.append(paste_into(run, line, lambda out: b"done" in out))
        run.finish()
    return statistics.median(ours), statistics.median(reader)


def copy_ratios(root, dist):
    script = os.path.join(root, "bench", "copy_bench.sh")
    if not os.path.exists(script):
        return None
    done = subprocess.run(["bash", script, os.path.join(dist, "gzcommand")],
                          capture_output=True, text=True)
    return done.stdout.strip()


def display_file(size):
    """A display file of about `size` bytes in the bulletin's manner: colour codes, rules,
    code page 437 text, clear screens and pauses."""
    rng = random.Random(1)
    letters = b"abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ,.\x82\x8a\x94\x81"
    kinds = [
        lambda: b"@X0C" + b"\xcd" * 66,
        lambda: b"@X0F" + bytes(rng.choice(letters) for _ in range(rng.randrange(78))),
        lambda: b"@X0EMy BBS NewsLetter@X07 and @X9Cblink",
        lambda: b"@CLS@",
        lambda: b"@PAUSE@",
        lambda: b"  ",
    ]
    lines, total = [], 0
    while total < size:
        line = rng.choice(kinds)() + b"\r\n"
        lines.append(line)
        total += len(line)
    return b"".join(lines)


def seconds_of(argv, check=True):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=check)
    return time.perf_counter() - start


def rendering_times(dist, rounds=5, megabytes=10):
    """gzview --ansi, --utf8 and --html of a display file of 10 MB (or `megabytes`) against
    iconv of the same file to UTF-8: median seconds of interleaved runs, after a run that
    warms the page cache."""
    iconv = shutil.which("iconv")
    if not iconv:
        return None
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "TEN.BBS")
        with open(path, "wb") as f:
            piece = display_file(10 * 1000 * 1000)
            for _ in range(megabytes // 10):
                f.write(piece)
        gzview = os.path.join(dist, "gzview")
        runs = {"ansi": [gzview, "--ansi", path], "utf8": [gzview, "--utf8", path],
                "html": [gzview, "--html", path],
                "iconv": [iconv, "-f", "CP437", "-t", "UTF-8", path]}
        seconds_of(runs["iconv"])
        times = {name: [] for name in runs}
        for _ in range(rounds):
            for name, argv in runs.items():
                times[name].append(seconds_of(argv))
        return {name: statistics.median(values) for name, values in times.items()}


# COPY's goal sizes: (files, bytes each).
COPY_SIZES = ((200, 4096), (2000, 4096), (20000, 4096), (20, 64 << 20))


def copy_times(dist, files, size, rounds=7):
    """COPY of `files` files of `size` bytes into an empty folder against
    cp -r --preserve=timestamps (COPY keeps times, as DOS did), on the same disk: median
    seconds of interleaved runs, each after a sync."""
    gzcommand = os.path.join(dist, "gzcommand")
    with tempfile.TemporaryDirectory(dir="/tmp") as work:
        source = os.path.join(work, "SMALL")
        os.mkdir(source)
        for n in range(files):
            with open(os.path.join(source, f"F{n:05}.DAT"), "wb") as f:
                f.write(os.urandom(size))
        target = os.path.join(work, "OUT")
        times = {"copy": [], "cp": []}
        for _ in range(rounds):
            for name, argv in (("cp", ["cp", "-r", "--preserve=timestamps", source + "/.",
                                       target + "/"]),
                               ("copy", [gzcommand, "/C", "COPY SMALL\\*.* OUT"])):
                shutil.rmtree(target, ignore_errors=True)
                os.mkdir(target)
                os.sync()
                start = time.perf_counter()
                subprocess.run(argv, cwd=work, stdout=subprocess.DEVNULL, check=True)
                times[name].append(time.perf_counter() - start)
        return statistics.median(times["copy"]), statistics.median(times["cp"])


def peak_rss_kib(argv):
    """The peak resident set of a program run with its output thrown away, in KiB, measured
    by time(1): a child forked from this script would count the script's own pages, which
    the kernel carries over the exec into the child's peak."""
    with tempfile.NamedTemporaryFile(mode="r") as report:
        subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M"] + argv,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        return int(report.read().strip().splitlines()[-1])


def viewer_memory(dist):
    """gzview's peak memory in MiB: each output mode on a 100 MB display file, the view on
    the same file without pauses (on a pseudo-terminal), and --check on a file of the
    same size in bare LF line ends (each a finding)."""
    gzview = os.path.join(dist, "gzview")
    rows = {}
    with tempfile.TemporaryDirectory() as work:
        big = os.path.join(work, "BIG.BBS")
        with open(big, "wb") as f:
            piece = display_file(1000 * 1000).replace(b"@PAUSE@", b"")
            for _ in range(100):
                f.write(piece)
        bare = os.path.join(work, "BARE.BBS")
        with open(bare, "wb") as f:
            piece = display_file(4 * 1000 * 1000).replace(b"\r\n", b"\n")
            for _ in range(25):
                f.write(piece)
        for mode in ("--ansi", "--utf8", "--check"):
            rows[mode] = (peak_rss_kib([gzview, mode, big]), os.path.getsize(big))
        rows["view"] = (peak_kib([gzview, big], timeout=120), os.path.getsize(big))
        rows["--check, bare LFs"] = (peak_rss_kib([gzview, "--check", bare]),
                                     os.path.getsize(bare))
    return rows


WIDE_SIZES = ((50, 132), (60, 200))


def wide_screen_bytes(dist, work, screens):
    """Bytes of each screen on 80x25 and on each wide terminal of WIDE_SIZES."""
    rows = []
    for label, argv, _text, stop in screens:
        sizes = [measure_screen(argv, cwd=work, stop_after_drawn=stop, rows=r, columns=c)
                 for r, c in ((25, 80), *WIDE_SIZES)]
        rows.append((label, sizes[0], sizes[1:]))
    return rows


def print_goals(dist, tools, runs, wide):
    """The goals' table: each figure against its reference, as a ratio, in one run."""
    print(f"{'goal figure':52} {'ours':>10} {'ref':>10} {'ratio':>7}  reference")
    core = quietest_core()
    # The goal's measurement, and in the same runs a C program asking the same questions
    # (the questions' round trip alone); then gazetik with a key typed ahead, which asks
    # nothing (what the questions cost gazetik).
    asking = pinned_start_runs(dist, tools, max(11, runs // 2), core, ask=True)
    unasked = pinned_start_runs(dist, tools, max(11, runs // 2), core, typeahead="x")
    kinds = (("gazetik INFO", asking, 0), ("C program asking the same", asking, 4),
             ("gazetik, nothing asked", unasked, 0))
    for label, results, program in kinds:
        (first, floor_first, first_ratio), (total, floor_total, total_ratio) = \
            start_ratios(results, program)
        print(f"{label + ', first frame, one core, ms':52} {first * 1e3:10.2f} "
              f"{floor_first * 1e3:10.2f} {first_ratio:7.2f}  C program writing the bytes, "
              f"core {core}")
        print(f"{label + ', exit, one core, ms':52} {total * 1e3:10.2f} "
              f"{floor_total * 1e3:10.2f} {total_ratio:7.2f}  same")
    first, total, floor_first, floor_total = start_times(dist, tools, runs)
    print(f"{'gazetik INFO, start to first frame, ms':52} {first * 1e3:10.2f} "
          f"{floor_first * 1e3:10.2f} {first / floor_first:7.2f}  C program writing the bytes")
    print(f"{'gazetik INFO, start to exit, ms':52} {total * 1e3:10.2f} "
          f"{floor_total * 1e3:10.2f} {total / floor_total:7.2f}  same")
    first, total, floor_first, floor_total = gzedit_start_times(dist, tools, runs)
    print(f"{'gzedit of a bulletin, start to first frame, ms':52} {first * 1e3:10.2f} "
          f"{floor_first * 1e3:10.2f} {first / floor_first:7.2f}  C program writing the bytes")
    print(f"{'gzedit, start to its end at Ctrl-Q, ms':52} {total * 1e3:10.2f} "
          f"{floor_total * 1e3:10.2f} {total / floor_total:7.2f}  same")
    for files, size in COPY_SIZES:
        copy, cp = copy_times(dist, files, size, rounds=7 if files * size < (1 << 30) else 3)
        label = f"COPY of {files:,} files of {size >> 10 if size < 1 << 20 else size >> 20} " \
                f"{'KiB' if size < 1 << 20 else 'MiB'}, s"
        print(f"{label:52} {copy:10.3f} {cp:10.3f} {copy / cp:7.2f}  cp -r --preserve=timestamps")
    for megabytes, modes in ((10, ("utf8", "ansi", "html")), (100, ("html",))):
        times = rendering_times(dist, megabytes=megabytes)
        for mode in modes if times else ():
            print(f"{f'gzview --{mode} of {megabytes} MB, s':52} {times[mode]:10.3f} "
                  f"{times['iconv']:10.3f} {times[mode] / times['iconv']:7.2f}  iconv CP437 to UTF-8")
    for mode, (kib, size) in viewer_memory(dist).items():
        label = f"gzview {mode}, peak memory, MiB ({size / 1e6:.0f} MB file)"
        print(f"{label:52} {kib / 1024:10.1f} {16:10d} {kib / 1024 / 16:7.2f}  goal 16 MiB;"
              f" {kib * 1024 / size:.2f}x the file")
    for label, narrow, wide_sizes in wide:
        for (rows, columns), wide_bytes in zip(WIDE_SIZES, wide_sizes):
            name = f"bytes, {label} at {columns}x{rows}"
            print(f"{name:52} {wide_bytes:10d} {narrow:10d} "
                  f"{wide_bytes - narrow:+7d}  80x25, goal within 16 B")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dist")
    parser.add_argument("tools")
    parser.add_argument("--runs", type=int, default=101)
    args = parser.parse_args()
    dist, tools = args.dist, args.tools
    gazetik = os.path.join(dist, "gazetik")
    info_text = list(INFO_TEXT)
    info_text[2] = "Compiled using: " + "x" * 10  # length close to the real line

    rows = []
    with tempfile.TemporaryDirectory() as work:
        for name in ("gazetik", "install", "GAZETIK.DOC", "README.DOC"):
            if os.path.exists(os.path.join(dist, name)):
                shutil.copy(os.path.join(dist, name), work)
        screens = [
            ("usage screen", [gazetik], USAGE_TEXT, False),
            ("information screen", [gazetik, "INFO"], BANNER + info_text, False),
            ("Pepsi screen", [gazetik, "pepsi"], BANNER + PEPSI_TEXT, False),
            ("entry screen", [gazetik, "Bench"], BANNER + ENTRY_TEXT, True),
            ("installer intro", [os.path.join(work, "install")], INTRO_TEXT, True),
        ]
        curses_names = {"usage screen": "usage", "information screen": "info",
                        "Pepsi screen": "pepsi", "entry screen": "entry",
                        "installer intro": "intro"}
        for label, argv, text, stop in screens:
            sent = measure_screen(argv, cwd=work, stop_after_drawn=stop)
            text_bytes = visible_text_bytes(text)
            curses = ncurses_bytes(tools, curses_names[label])
            rows.append((f"bytes, {label}", sent, text_bytes, curses))
        wide = wide_screen_bytes(dist, work, screens)

    print_goals(dist, tools, args.runs, wide)
    print()
    print(f"{'detail':40} {'ours':>10} {'floor':>10} {'ratio':>7} {'ncurses':>10} {'ratio':>7}")
    for label, ours, floor, curses in rows:
        print(f"{label:40} {ours:10d} {floor:10d} {ours / floor:7.2f} {curses:10d} "
              f"{ours / curses:7.2f}")
    per_key, backspace, esc = key_costs(dist)
    print(f"{'bytes per typed key (60-char line)':40} {per_key:10.2f} {1:10d} {per_key:7.2f}")
    print(f"{'bytes per Backspace':40} {backspace:10d} {1:10d} {backspace:7.2f}")
    print(f"{'bytes for Esc of a 59-char line':40} {esc:10d} {16:10d} {esc / 16:7.2f}")
    start_bytes, end_bytes = fixed_costs(dist)
    print(f"{'fixed bytes at start (queries, modes)':40} {start_bytes:10d}")
    print(f"{'fixed bytes at the end (modes, cursor)':40} {end_bytes:10d}")
    ours, reader = paste_times(dist, max(3, args.runs // 10))
    print(f"{'100 KB paste: taken vs head -c on a pty, ms':40} {ours * 1000:10.2f} "
          f"{reader * 1000:10.2f} {ours / reader:7.2f}")
    gazetik_kib, install_kib = peak_memory(dist)
    print(f"{'peak resident memory, gazetik, KiB':40} {gazetik_kib or 0:10d}")
    print(f"{'peak resident memory, install, KiB':40} {install_kib or 0:10d}")
    screen, (typed, moved, preview, back), edit_kib = gzedit_costs(dist)
    print(f"{'bytes, gzedit screen of a bulletin':40} {screen:10d}")
    print(f"{'bytes, gzedit preview (F5)':40} {preview:10d}")
    print(f"{'bytes, gzedit back from the preview':40} {back:10d}")
    print(f"{'bytes, gzedit key typed at a line end':40} {typed:10.2f} {1:10d} {typed:7.2f}")
    print(f"{'bytes, gzedit line move (Down)':40} {moved:10d}")
    print(f"{'peak resident memory, gzedit, KiB':40} {edit_kib or 0:10d}")
    copies = copy_ratios(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), dist)
    if copies:
        print(copies)


if __name__ == "__main__":
    sys.exit(main())
