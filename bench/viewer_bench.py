#!/usr/bin/env python3
"""gzview's rows of the figures: its renderings against iconv, its peak memory in every
mode on a large file, /dev/zero and a FIFO, and how soon Ctrl-C ends the terminal view.

A benchmark, not a test: it never fails on a time. Usage:
    viewer_bench.py GZVIEW [--rounds N] [--compare OTHER_GZVIEW]
The renderings run interleaved with `iconv -f CP437 -t UTF-8` of the same 10 MB display
file (bench.py's), one run of each a round, after one run that warms the page cache; the
figures are medians. --compare puts another build's gzview into the same rounds.
"""
import argparse
import fcntl
import os
import pty
import select
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import display_file  # noqa: E402  the benchmark's display file, one generator

MIB = 1024 * 1024


def seconds_of(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def throughput(gzviews, path, rounds):
    """Median seconds of each program over interleaved rounds."""
    programs = [("iconv", ["iconv", "-f", "CP437", "-t", "UTF-8", path])]
    for label, gzview in gzviews:
        for mode in ("--utf8", "--ansi", "--html"):
            programs.append((f"{label} {mode}", [gzview, mode, path]))
    for _, argv in programs:
        seconds_of(argv)
    times = {name: [] for name, _ in programs}
    for _ in range(rounds):
        for name, argv in programs:
            times[name].append(seconds_of(argv))
    return {name: statistics.median(values) for name, values in times.items()}


# Each run is held to this much address space, so that a build that holds the file (an
# older one held 163 times the size of a file of bare LFs) fails instead of filling the
# machine: its figure then reads as over the limit.
LIMIT_BYTES = 2 << 30


def peak_of_file(argv):
    """Peak resident memory of a run that ends by itself, KiB, or -1 past the limit."""
    result = subprocess.run(["/usr/bin/time", "-f", "%x %M", "prlimit", f"--as={LIMIT_BYTES}",
                             *argv], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            check=False)
    status, kib = result.stderr.decode().strip().splitlines()[-1].split()
    return int(kib) if status in ("0", "1") else -1


def peak_while_running(argv, seconds, feeder=None):
    """Peak resident memory after `seconds` of a run that would not end, KiB."""
    process = subprocess.Popen(["prlimit", f"--as={LIMIT_BYTES}", *argv],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(seconds)
    peak = -1  # ended before: past the limit
    try:
        with open(f"/proc/{process.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    peak = int(line.split()[1])
    except OSError:
        pass
    process.kill()
    process.wait()
    if feeder:
        feeder.kill()
        feeder.wait()
    return peak


def memory(gzview, work):
    big = os.path.join(work, "HUNDRED.BBS")
    lfs = os.path.join(work, "LFS.BBS")
    with open(big, "wb") as f:
        piece = display_file(10 * 1000 * 1000)
        for _ in range(10):
            f.write(piece)
    with open(lfs, "wb") as f:
        f.write(b"\n" * (100 * 1000 * 1000))
    rows = []
    for mode in ("--check", "--ansi", "--utf8", "--html"):
        rows.append((f"{mode} 100 MB display file", peak_of_file([gzview, mode, big])))
        rows.append((f"{mode} 100 MB of bare LFs", peak_of_file([gzview, mode, lfs])))
        rows.append((f"{mode} /dev/zero, 2 s", peak_while_running([gzview, mode, "/dev/zero"], 2)))
        fifo = os.path.join(work, f"fifo-{len(rows)}")
        os.mkfifo(fifo)
        feeder = subprocess.Popen(["sh", "-c", f"cat /dev/zero > '{fifo}'"])
        rows.append((f"{mode} a FIFO fed from /dev/zero, 2 s",
                     peak_while_running([gzview, mode, fifo], 2, feeder)))
    os.unlink(big)
    os.unlink(lfs)
    return rows


def break_latency(gzview, work, size=MIB * 1024):
    """Seconds from Ctrl-C to the end of the terminal view, a second into a file of `size`
    bytes without a line end, on a pseudo-terminal that answers the cursor query."""
    path = os.path.join(work, "NOLF.BBS")
    with open(path, "wb") as f:
        block = b"x" * MIB
        for _ in range(size // MIB):
            f.write(block)
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.execv(gzview, [gzview, path])
    answered = False
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if b"\x1b[6n" in data and not answered:
                os.write(fd, b"\x1b[25;1R")
                answered = True
    start = time.monotonic()
    os.write(fd, b"\x03")
    while True:
        ready, _, _ = select.select([fd], [], [], 0.01)
        if ready:
            try:
                os.read(fd, 65536)
            except OSError:
                pass
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() - start > 60:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            break
    latency = time.monotonic() - start
    os.close(fd)
    os.unlink(path)
    return latency


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("gzview")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--compare")
    args = parser.parse_args()
    gzviews = [("gzview", args.gzview)] + ([("other", args.compare)] if args.compare else [])
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "TEN.BBS")
        with open(path, "wb") as f:
            f.write(display_file(10 * 1000 * 1000))
        medians = throughput(gzviews, path, args.rounds)
        print(f"{'figure':48} {'ms':>8} {'vs iconv':>9}", flush=True)
        for name, seconds in medians.items():
            print(f"{name + ' of 10 MB':48} {seconds * 1000:8.1f} "
                  f"{seconds / medians['iconv']:9.2f}")
        for label, gzview in gzviews:
            for name, kib in memory(gzview, work):
                print(f"{label + ' peak memory, ' + name + ', KiB':60} {kib:8d}", flush=True)
            latency = break_latency(gzview, work)
            print(f"{label + ' Ctrl-C to exit, view of 1 GiB without a line end, ms':60} "
                  f"{latency * 1000:8.1f}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
