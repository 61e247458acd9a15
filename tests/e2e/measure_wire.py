"""Bytes on the wire and start-to-exit time of `gazetik INFO` on a pseudo-terminal.

The program runs with a fresh pty as its controlling terminal (80x25, TERM
xterm-256color). The cursor query ESC [ 6 n is answered with ESC [ 25 ; 1 R, as a
terminal whose cursor stands on its last row would answer; everything the program
writes is recorded. The ratio compares those bytes with the UTF-8 bytes of the text
that the run shows (the banner and the eighteen lines of the information screen, line
ends not counted). The time runs from the fork to the reaped exit; the same for /bin/true
gives what the pty and Python cost by themselves.

    GAZETIK_BIN_DIR=build/dist python3 tests/e2e/measure_wire.py [runs]
"""

import fcntl
import os
import pty
import select
import statistics
import struct
import sys
import termios
import time

import screen_model

CURSOR_QUERY = b"\x1b[6n"
CURSOR_REPLY = b"\x1b[25;1R"


def run_on_pty(argv, env=None, width=80, height=25, reply=CURSOR_REPLY, timeout=10.0):
    """Runs argv on a new pty; returns (output bytes, exit status, seconds to exit)."""
    started = time.perf_counter()
    pid, master = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", height, width, 0, 0))
            os.execve(argv[0], argv, env if env is not None else _environment())
        finally:
            os._exit(127)
    output, status = _talk(master, pid, reply, started + timeout)
    elapsed = time.perf_counter() - started
    os.close(master)
    return output, status, elapsed


def _environment():
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color",
            "LANG": "C.UTF-8", "HOME": os.environ.get("HOME", "/tmp")}


def _talk(master, pid, reply, deadline):
    output = bytearray()
    answered = False
    status = None
    while status is None:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: the slave side is closed
                data = b""
            output += data
            if not answered and CURSOR_QUERY in output:
                os.write(master, reply)
                answered = True
            if data:
                continue
        done, raw = os.waitpid(pid, os.WNOHANG)
        if done:
            status = os.waitstatus_to_exitcode(raw)
        elif time.perf_counter() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            raise TimeoutError(f"process {pid} did not end")
    output += _drain(master)
    return bytes(output), status


def _drain(master):
    rest = bytearray()
    while select.select([master], [], [], 0)[0]:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        rest += data
    return bytes(rest)


def shown_text(output):
    """The text of the run: the banner and the information screen, one string a row."""
    compiled = compiled_using_from(output)
    return list(screen_model.BANNER) + [t for _, t in screen_model.information_lines(compiled)]


def compiled_using_from(output):
    """The third information line as the program wrote it, up to the next control byte."""
    start = output.find(b"Compiled using: ")
    if start < 0:
        return "Compiled using: "
    end = start
    while end < len(output) and output[end] >= 0x20:
        end += 1
    return output[start:end].decode("utf-8", errors="replace")


def measure(gazetik, runs=20, reply=CURSOR_REPLY):
    """{'wire': bytes written, 'text': text bytes, 'ratio', 'median_ms', 'statuses'}."""
    output, status, _ = run_on_pty([gazetik, "INFO"], reply=reply)
    text_bytes = sum(len(line.encode("utf-8")) for line in shown_text(output))
    times, statuses = [], [status]
    for _ in range(runs):
        _, status, elapsed = run_on_pty([gazetik, "INFO"], reply=reply)
        times.append(elapsed)
        statuses.append(status)
    baseline = [run_on_pty(["/bin/true"], reply=reply)[2] for _ in range(runs)]
    return {"wire": len(output), "text": text_bytes, "ratio": len(output) / text_bytes,
            "median_ms": statistics.median(times) * 1000.0, "statuses": statuses,
            "baseline_ms": statistics.median(baseline) * 1000.0, "output": output}


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    gazetik = os.path.join(os.environ["GAZETIK_BIN_DIR"], "gazetik")
    for reply, where in ((CURSOR_REPLY, "last row"), (b"\x1b[1;1R", "first row")):
        result = measure(gazetik, runs, reply)
        print(f"gazetik INFO, cursor on the {where}: {result['wire']} bytes on the wire for "
              f"{result['text']} bytes of text: ratio {result['ratio']:.3f}; start to exit, "
              f"median of {runs} runs: {result['median_ms']:.2f} ms "
              f"(/bin/true on the same pty: {result['baseline_ms']:.2f} ms; "
              f"exit statuses {sorted(set(result['statuses']))})")


if __name__ == "__main__":
    main()
