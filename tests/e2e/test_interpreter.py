"""gzcommand on its own: batch files in real folders, its output and its exit status.

The interpreter does not use the terminal, so it runs under subprocess with pipes; every
run has a time limit, so a COPY that blocks on a FIFO fails the test instead of hanging it.
"""

import contextlib
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

BIN_DIR = os.environ.get(
    "GAZETIK_BIN_DIR",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "dist"))
GZCOMMAND = os.path.join(BIN_DIR, "gzcommand")
COUNT = "        {} file(s) copied\n"
CTL_NAME = b"ctl\x1b[31mred\x07"  # a name that would colour the terminal and ring its bell


def write(path, data=b"", mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Workspace:
    """A distribution folder `dist` (the current directory of each run), drive C's folder
    with an empty GAZETIK in it, and drive D's folder."""

    def __init__(self, test):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="gzcommand_e2e_"))
        test.addCleanup(shutil.rmtree, self.root, True)
        self.dist = self.path("dist")
        self.drive_c = self.path("drive_c")
        self.drive_d = self.path("drive_d")
        for d in (self.dist, self.drive_c, self.drive_d, self.path("drive_c", "GAZETIK")):
            os.mkdir(d)
        self.home = self.path("home")
        os.mkdir(self.home)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def environment(self, **extra):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "GAZETIK_DRIVE_C": self.drive_c, "GAZETIK_DRIVE_D": self.drive_d}
        env.update(extra)
        return env

    def run(self, args, prefix=(), stdin=b"", env=None, timeout=20):
        return subprocess.run(list(prefix) + [GZCOMMAND] + list(args), cwd=self.dist,
                              input=stdin, capture_output=True, timeout=timeout,
                              env=env or self.environment())

    def run_batch(self, batch, name="install.BAT", command="INSTALL.BAT", **kwargs):
        write(os.path.join(self.dist, name), batch)
        return self.run(["/C", command], **kwargs)

    def tree(self):
        """Every entry under the workspace but the home folder, as relative paths."""
        found = set()
        for top, dirs, files in os.walk(self.root):
            for name in dirs + files:
                found.add(os.path.relpath(os.path.join(top, name), self.root))
        return found


class InterpreterTableTest(unittest.TestCase):
    """One table of batch files: expected output ("$" stands for the prompt) and status."""

    def test_batch_files(self):
        cases = [
            ("echo on shows each line after the prompt",
             b"ECHO hello\r\nECHO\r\n",
             "$ECHO hello\nhello\n$ECHO\nECHO is on\n", 0),
            ("@ hides one line, ECHO OFF the rest until ECHO ON",
             b"@ECHO only\r\nECHO OFF\r\nECHO quiet\r\necho\r\nEcho On\r\nECHO loud",
             "only\n$ECHO OFF\nquiet\nECHO is off\n$ECHO loud\nloud\n", 0),
            ("LF line ends, empty lines and blanks",
             b"@echo off\n\n   \n\t\necho   spaced  \n",
             "spaced  \n", 0),
            ("an unknown command fails the run but not the lines after it",
             b"@frobnicate now\r\n@INSTALL.BAT\r\n@ECHO after\r\n",
             "Bad command or file name\nBad command or file name\nafter\n", 53),
            ("a pattern with no match",
             b"@COPY *.zip C:\\gazetik\r\n",
             "File not found - *.zip\n" + COUNT.format(0), 53),
            ("a file onto itself, in another letter case",
             b"@COPY a.txt A.TXT\r\n",
             "File cannot be copied onto itself\n" + COUNT.format(0), 75),
            ("several files need a directory",
             b"@COPY *.txt a.txt\r\n",
             "Path not found - a.txt\n" + COUNT.format(0), 76),
            ("a destination whose folder is missing",
             b"@COPY a.txt C:\\nowhere\\a.txt\r\n",
             "Path not found - C:\\nowhere\\a.txt\n" + COUNT.format(0), 76),
            ("an unset drive",
             b"@COPY a.txt Q:\\gazetik\r\n",
             "Invalid drive - Q:\\gazetik\n" + COUNT.format(0), 68),
            ("the first failure is the status",
             b"@COPY *.zip C:\\gazetik\r\n@COPY a.txt a.txt\r\n@COPY a.txt C:\\gazetik\r\n",
             "File not found - *.zip\n" + COUNT.format(0) +
             "File cannot be copied onto itself\n" + COUNT.format(0) + COUNT.format(1), 53),
            ("the file ends at its first Ctrl-Z, as DOS editors ended it",
             b"@ECHO OFF\r\nCOPY a.txt C:\\gazetik\r\n\x1a",
             COUNT.format(1), 0),
            ("nothing after the Ctrl-Z runs, not even the rest of its line",
             b"ECHO before\x1a after\r\nCOPY *.zip C:\\gazetik\r\n",
             "$ECHO before\nbefore\n", 0),
            ("a line of a batch file written as a line of text, its bytes shown safely",
             b"ECHO \x1b]0;title\x07\r\n",
             "$ECHO ?]0;title?\n?]0;title?\n", 0),
        ]
        for title, batch, expected, status in cases:
            with self.subTest(title):
                ws = Workspace(self)
                write(os.path.join(ws.dist, "a.txt"), b"a")
                write(os.path.join(ws.dist, "b.txt"), b"b")
                result = ws.run_batch(batch)
                self.assertEqual(result.stdout.decode(),
                                 expected.replace("$", ws.dist + ">"))
                self.assertEqual(result.returncode, status)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(read(os.path.join(ws.dist, "a.txt")), b"a")


class InstallBatchTest(unittest.TestCase):
    """The batch file that INSTALL writes, over a distribution folder with awkward entries."""

    def setUp(self):
        self.ws = Workspace(self)
        dist = self.ws.dist
        self.files = {b"GAZETIK.DOC": (b"doc\r\n" * 100, 0o644), b"README.DOC": (b"r", 0o600),
                      b"gazetik": (b"\x7fELF" + bytes(range(256)) * 64, 0o755),
                      b"install": (b"\x7fELF", 0o750), CTL_NAME: (b"ctl", 0o640),
                      b"empty": (b"", 0o444)}
        for name, (data, mode) in self.files.items():
            write(os.path.join(os.fsencode(dist), name), data, mode)
        write(os.path.join(dist, ".hidden"), b"secret")
        os.mkfifo(os.path.join(dist, "pipe"))  # no writer: reading it would block for ever
        os.mkdir(os.path.join(dist, "sub"))
        os.symlink("nowhere", os.path.join(dist, "dangling"))

    def check_installed(self, target, batch_name="install.BAT"):
        batch = read(os.path.join(self.ws.dist, batch_name))
        expected = dict(self.files)
        expected[batch_name.encode()] = (batch, 0o644)
        self.assertEqual(sorted(os.listdir(os.fsencode(target))), sorted(expected))
        for name, (data, mode) in expected.items():
            path = os.path.join(os.fsencode(target), name)
            self.assertEqual(read(path), data, name)
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode, name)

    def test_install_batch_copies_every_plain_file_and_prints_names_safely(self):
        batch = b"@ECHO OFF\r\nCOPY *.*      C:\\gazetik\r\n"
        self.assertEqual(len(batch), 27 + len("C:\\gazetik"))
        result = self.ws.run_batch(batch)
        shown = sorted(["GAZETIK.DOC", "README.DOC", "gazetik", "install", "install.BAT",
                        "empty", "ctl?[31mred?"], key=lambda s: s.encode())
        self.assertEqual(result.stdout.decode(), "".join(n + "\n" for n in shown) +
                         COUNT.format(7))
        self.assertEqual(result.returncode, 0)
        self.check_installed(self.ws.path("drive_c", "GAZETIK"))

    def test_drives_and_letter_case(self):
        cases = [  # batch file name on disk, name given to /C, target as typed, folder
            ("install.BAT", "INSTALL.BAT", "d:\\gazetik", ("drive_d", "gazetik")),
            ("INSTALL.BAT", "install.bat", "D:\\GAZETIK", ("drive_d", "GAZETIK")),
            ("install.bat", "install", "C:\\gazetik", ("drive_c", "GAZETIK")),
        ]
        for on_disk, given, target, folder in cases:
            with self.subTest(given=given, target=target):
                for old in ("install.BAT", "INSTALL.BAT", "install.bat"):
                    if os.path.exists(os.path.join(self.ws.dist, old)):
                        os.unlink(os.path.join(self.ws.dist, old))
                for top in ("drive_c", "drive_d"):
                    shutil.rmtree(self.ws.path(top))
                    os.mkdir(self.ws.path(top))
                os.mkdir(self.ws.path(*folder))
                batch = b"@ECHO OFF\r\nCOPY *.*      " + target.encode() + b"\r\n"
                result = self.ws.run_batch(batch, name=on_disk, command=given)
                self.assertEqual(result.returncode, 0, result.stdout)
                self.check_installed(self.ws.path(*folder), on_disk)

    @unittest.skipUnless(shutil.which("prlimit"), "needs prlimit to set a file-size limit")
    def test_a_file_size_limit_is_61_and_leaves_no_partial_file(self):
        big = os.path.join(self.ws.dist, "big")
        write(big, b"B" * (1 << 20))
        target = self.ws.path("drive_c", "GAZETIK")
        write(os.path.join(target, "README.DOC"), b"an older copy")
        cases = [  # command, status, expected output
            ("COPY big C:\\gazetik", 61,
             "Insufficient disk space - big\n" + COUNT.format(0)),
            ("COPY *.DOC C:\\gazetik", 0, "GAZETIK.DOC\nREADME.DOC\n" + COUNT.format(2)),
            ("COPY *.* C:\\gazetik", 61,
             "GAZETIK.DOC\nREADME.DOC\nbig\nInsufficient disk space - big\n" + COUNT.format(2)),
        ]
        for command, status, expected in cases:
            with self.subTest(command):
                result = self.ws.run(["/C", command], prefix=["prlimit", "--fsize=65536"])
                self.assertEqual(result.stdout.decode(), expected)
                self.assertEqual(result.returncode, status)
                self.assertFalse(os.path.exists(os.path.join(target, "big")))
                self.assertEqual([n for n in os.listdir(target) if n.startswith(".")], [])
        # A replacement that fails leaves the earlier file whole.
        write(os.path.join(target, "big"), b"old big")
        result = self.ws.run(["/C", "COPY big C:\\gazetik"], prefix=["prlimit", "--fsize=65536"])
        self.assertEqual(result.returncode, 61)
        self.assertEqual(read(os.path.join(target, "big")), b"old big")
        self.assertEqual(sorted(os.listdir(target)), ["GAZETIK.DOC", "README.DOC", "big"])

    def test_a_read_only_file_is_not_replaced(self):
        target = self.ws.path("drive_c", "GAZETIK")
        os.chmod(target, 0o777)  # the folder allows a rename: the file itself does not
        for d in (self.ws.root, self.ws.dist, self.ws.drive_c):
            os.chmod(d, 0o755)
        write(os.path.join(target, "README.DOC"), b"keep", 0o444)
        os.chmod(os.path.join(self.ws.dist, "README.DOC"), 0o644)
        # Root writes any file: it runs the copy as an unprivileged user; anyone else is one.
        unprivileged = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        result = self.ws.run(["/C", "COPY README.DOC C:\\gazetik"],
                             prefix=unprivileged if os.geteuid() == 0 else [])
        self.assertEqual(result.stdout.decode(),
                         "Access denied - README.DOC\n" + COUNT.format(0))
        self.assertEqual(result.returncode, 75)
        self.assertEqual(read(os.path.join(target, "README.DOC")), b"keep")


def sanitized(binary):
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


@unittest.skipUnless(shutil.which("prlimit"), "needs prlimit to set an address-space limit")
@unittest.skipIf(sanitized(GZCOMMAND), "AddressSanitizer's shadow memory outgrows any "
                 "address-space limit, and its allocator ends the process instead of throwing")
class OutOfMemoryTest(unittest.TestCase):
    """An allocation that fails in the middle of a COPY (an empty file is copied through a
    buffer, any other by the kernel): the unfinished file goes, one line says why, status 7."""

    def run_limited(self, ws, command, kib):
        return ws.run(["/C", command], prefix=["prlimit", f"--as={kib * 1024}"])

    def least_address_space(self, ws, target):
        """The smallest address-space limit in KiB (to 4 KiB) under which a one-byte COPY
        over an existing file does all it should. A directory read that fails for want of
        memory is not taken for success, so everything before the copy's data fits."""
        write(os.path.join(target, "one"), b"old")
        before = ws.tree()

        def copies(kib):
            write(os.path.join(target, "one"), b"old")
            result = self.run_limited(ws, "COPY one C:\\gazetik", kib)
            for stray in sorted(ws.tree() - before, reverse=True):  # files before folders
                path = ws.path(stray)
                if os.path.isdir(path):
                    os.rmdir(path)
                else:
                    os.unlink(path)
            return result.returncode == 0 and read(os.path.join(target, "one")) == b"1"

        low, high = 1024, 1 << 20
        self.assertTrue(copies(high))
        while high - low > 4:
            middle = (low + high) // 2
            low, high = (low, middle) if copies(middle) else (middle, high)
        return high

    def test_a_failed_allocation_is_7_and_leaves_no_unfinished_file(self):
        ws = Workspace(self)
        target = ws.path("drive_c", "GAZETIK")
        write(os.path.join(ws.dist, "one"), b"1")
        write(os.path.join(ws.dist, "empty"), b"")
        limit = self.least_address_space(ws, target) + 64  # less than the copy's buffer
        for existing in (b"old", None):  # a replacement, a new file
            with self.subTest(existing=existing):
                for name in os.listdir(target):
                    os.unlink(os.path.join(target, name))
                if existing is not None:
                    write(os.path.join(target, "empty"), existing)
                before = ws.tree()
                result = self.run_limited(ws, "COPY empty C:\\gazetik", limit)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (7, b"Insufficient memory\n", b""))
                self.assertEqual(ws.tree(), before)
                if existing is not None:
                    self.assertEqual(read(os.path.join(target, "empty")), existing)

    def test_a_folder_it_had_no_memory_to_read_is_neither_missing_nor_empty(self):
        """Just short of memory, the reads of the two folders fail in turn: the copy then
        fails with that error; it never calls the source missing nor writes beside GAZETIK."""
        ws = Workspace(self)
        target = ws.path("drive_c", "GAZETIK")
        write(os.path.join(ws.dist, "one"), b"1")
        least = self.least_address_space(ws, target)
        os.unlink(os.path.join(target, "one"))
        before = ws.tree()
        for kib in range(least - 192, least + 8, 8):
            with self.subTest(kib=kib):
                result = self.run_limited(ws, "COPY one C:\\gazetik", kib)
                made = ws.tree() - before
                self.assertNotEqual(result.returncode, 53, result.stdout)
                if result.returncode == 0:
                    self.assertEqual(made, {"drive_c/GAZETIK/one"})
                    os.unlink(os.path.join(target, "one"))
                else:
                    self.assertEqual(made, set(), result.stdout)


@unittest.skipUnless(shutil.which("strace"), "strace is not installed")
class CopyCallsTest(unittest.TestCase):
    """What each file costs COPY in system calls, over all its threads: the listings answer
    whether a name exists and what a source is, so a new file costs its name's line, its
    source opened and looked at, the unnamed file made and looked at, the data, the times,
    the link under its name, its close, and the source closed; the worker threads that make
    files ahead hand them over in runs, not one by one, and the allocator grows the heaps
    that the threads take turns on now and then, never a file. The fixed cost of a run
    cancels out between two."""

    def calls(self, files):
        """The run's calls: (those of the copy, the hand-overs between threads, the
        allocator's)."""
        work = Workspace(self)
        os.mkdir(work.path("dist", "SRC"))
        for n in range(files):
            write(work.path("dist", "SRC", f"F{n:03}.DAT"), os.urandom(4096))
        trace = work.path("trace")
        result = work.run(["/C", "COPY SRC\\*.* C:\\GAZETIK"],
                          prefix=[shutil.which("strace"), "-f", "-qq", "-c", "-o", trace],
                          # LeakSanitizer cannot work under ptrace.
                          env=work.environment(ASAN_OPTIONS="detect_leaks=0"))
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(len(os.listdir(work.path("drive_c", "GAZETIK"))), files)
        # strace -c: one row a system call, "% time, seconds, usecs/call, calls, [errors,]
        # syscall", then a "total" row.
        with open(trace) as summary:
            rows = [line.split() for line in summary]
        counted = {row[-1]: int(row[3]) for row in rows
                   if len(row) >= 5 and row[3].isdigit() and row[-1] != "total"}
        hand_overs = counted.pop("futex", 0)
        memory = sum(counted.pop(name, 0) for name in self.memory_calls)
        return sum(counted.values()), hand_overs, memory

    memory_calls = {"brk", "mmap", "munmap", "mprotect", "madvise", "mremap"}

    def test_a_new_file_costs_at_most_ten_calls(self):
        many, few = self.calls(100), self.calls(20)
        copy, hand_overs, memory = ((m - f) / 80 for m, f in zip(many, few))
        self.assertLessEqual(copy, 10, f"{copy} calls a file")
        self.assertLessEqual(hand_overs, 1, f"{hand_overs} hand-overs a file")
        # A sanitizer's allocator maps and unmaps memory of its own as the run goes.
        if not sanitized(GZCOMMAND):
            self.assertLessEqual(memory, 0.25, f"{memory} allocator calls a file")


class NoSecondCommandTest(unittest.TestCase):
    """Shell metacharacters are bytes of a name: nothing but COPY ever runs."""

    def test_typed_paths_never_run_a_second_command(self):
        ws = Workspace(self)
        write(os.path.join(ws.dist, "a.txt"), b"a")
        write(os.path.join(ws.dist, "a|b"), b"pipe")
        os.mkdir(ws.path("drive_c", "t&echo"))
        cases = [  # command, status, expected output
            ("COPY x;touch${IFS}pwned y", 53,
             "File not found - x;touch${IFS}pwned\n" + COUNT.format(0)),
            ("COPY a.txt b;touch${IFS}pwned", 0, COUNT.format(1)),
            ("COPY *.txt C:\\t&echo", 0, "a.txt\n" + COUNT.format(1)),
            ("COPY *.txt C:\\t&touch pwned", 5, "Too many parameters\n"),
            ("COPY a|b c>d", 0, COUNT.format(1)),
            ("COPY a.txt `touch pwned` $(touch pwned)", 5, "Too many parameters\n"),
            ("COPY a.txt <x", 0, COUNT.format(1)),
            ("ECHO hi > pwned & touch pwned | cat ; %COMSPEC%", 0,
             "hi > pwned & touch pwned | cat ; %COMSPEC%\n"),
        ]
        before = ws.tree()
        for command, status, expected in cases:
            with self.subTest(command):
                result = ws.run(["/C", command])
                self.assertEqual(result.stdout.decode(), expected)
                self.assertEqual(result.returncode, status)
        created = ws.tree() - before
        self.assertEqual(created, {"dist/b;touch${IFS}pwned", "drive_c/t&echo/a.txt",
                                   "dist/c>d", "dist/<x"})
        self.assertEqual(read(os.path.join(ws.dist, "c>d")), b"pipe")


class InvocationTest(unittest.TestCase):
    def test_command_lines_from_standard_input(self):
        ws = Workspace(self)
        result = ws.run([], stdin=b"ECHO one\nfrob\r\nEXIT\nECHO never\n")
        self.assertEqual(result.stdout.decode(), "one\nBad command or file name\n")
        self.assertEqual(result.returncode, 53)
        self.assertEqual(ws.run([], stdin=b"").returncode, 0)

    def test_switches(self):
        ws = Workspace(self)
        self.assertEqual(ws.run(["/c", "ECHO", "two", "words"]).stdout, b"two words\n")
        self.assertEqual(ws.run(["/C"]).returncode, 0)
        result = ws.run(["INSTALL.BAT"])
        self.assertEqual((result.returncode, result.stdout), (5, b""))
        self.assertIn(b"Usage: gzcommand", result.stderr)

    def start_huge_copy(self, ws, prefix=()):
        """COPY of a 2 GiB file into drive D, returned once its first bytes are written
        (named or not: the file is found among the process's open files)."""
        write(os.path.join(ws.dist, "huge"), b"")
        os.truncate(os.path.join(ws.dist, "huge"), 2 << 30)  # sparse: cheap to make
        proc = subprocess.Popen(list(prefix) + [GZCOMMAND, "/C", "COPY huge D:\\"],
                                cwd=ws.dist, env=ws.environment(), stdout=subprocess.DEVNULL)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        fds = f"/proc/{proc.pid}/fd"
        for _ in range(1000):
            with contextlib.suppress(OSError):
                for fd in os.listdir(fds):
                    held = os.path.join(fds, fd)
                    if os.readlink(held).startswith(ws.drive_d + "/") and \
                            os.stat(held).st_size > 0:
                        return proc
            if proc.poll() is not None:
                break
            time.sleep(0.01)
        self.fail("the copy never started writing")

    def test_an_interrupt_ends_it_by_the_signal_without_a_partial_file(self):
        ws = Workspace(self)
        proc = self.start_huge_copy(ws)
        proc.send_signal(signal.SIGINT)
        self.assertEqual(proc.wait(timeout=20), -signal.SIGINT)
        self.assertEqual(os.listdir(ws.drive_d), [])

    # Without /proc no unnamed file can be named, so the copy is written under a hidden
    # temporary name.
    WITHOUT_PROC = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                    'mount -t tmpfs none /proc && exec "$@"', "sh"]

    def test_a_kill_leaves_no_part_under_the_name_and_the_next_copy_clears_it(self):
        for prefix, leftover in (((), None), (self.WITHOUT_PROC, ".huge.gazetik~")):
            with self.subTest(proc_mounted=leftover is None):
                if prefix and (os.geteuid() != 0 or not shutil.which("unshare")):
                    self.skipTest("needs root and unshare to hide /proc")
                ws = Workspace(self)
                proc = self.start_huge_copy(ws, prefix)
                proc.kill()
                self.assertEqual(proc.wait(timeout=20), -signal.SIGKILL)
                left = os.listdir(ws.drive_d)
                if leftover is None:
                    self.assertEqual(left, [])  # the file had no name yet
                else:
                    self.assertEqual(len(left), 1, left)
                    self.assertTrue(left[0].startswith(leftover), left)  # hidden
                write(os.path.join(ws.dist, "small"), b"small")
                result = ws.run(["/C", "COPY small D:\\"])
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertEqual(os.listdir(ws.drive_d), ["small"])

if __name__ == "__main__":
    unittest.main()
