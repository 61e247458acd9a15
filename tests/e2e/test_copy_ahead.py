"""COPY makes new files ahead of their turn on worker threads and names them in order: what
a user sees must be what a copy one file at a time gives, whatever happens meanwhile (a
full disk, a name that appears, a kill, an interrupt).

A few cases mount a small file system (a loop mount) and need root: without it they are
skipped, with the reason."""

import contextlib
import fcntl
import os
import shutil
import signal
import subprocess
import time
import unittest

from test_interpreter import COUNT, GZCOMMAND, Workspace, read, sanitized, write

IS_ROOT = os.geteuid() == 0
SMALL = 4096


def run_quietly(*argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def sources(ws, sizes):
    """dist/SRC with F00.DAT, F01.DAT, ... of the given sizes (None: a sparse 2 GiB file,
    slow to copy); their names."""
    os.mkdir(ws.path("dist", "SRC"))
    names = []
    for n, size in enumerate(sizes):
        name = f"F{n:02}.DAT"
        path = ws.path("dist", "SRC", name)
        write(path, b"" if size is None else os.urandom(size))
        if size is None:
            os.truncate(path, 2 << 30)
        names.append(name)
    return names


def held_open(pid, folder):
    """The files in `folder` that the process holds open, each as (its name, or None for a
    file without one; its size)."""
    held = []
    fds = f"/proc/{pid}/fd"
    with contextlib.suppress(OSError):
        for fd in os.listdir(fds):
            with contextlib.suppress(OSError):
                path = os.path.join(fds, fd)
                where = os.readlink(path)
                if where.startswith(folder + "/"):
                    name = where[len(folder) + 1:]
                    held.append((None if name.startswith("#") else name, os.stat(path).st_size))
    return held


def wait_for(test, proc, ready):
    for _ in range(2000):
        if ready():
            return
        if proc.poll() is not None:
            break
        time.sleep(0.005)
    test.fail("the copy never reached the state looked for")


def listing(folder):
    """Name and bytes (None for a directory) of each entry of `folder`."""
    return {name: None if os.path.isdir(os.path.join(folder, name))
            else read(os.path.join(folder, name)) for name in os.listdir(folder)}


class StopTest(unittest.TestCase):
    def test_a_kill_or_an_interrupt_leaves_only_the_files_named_before_it(self):
        """While a large file is being made, the files after it are made ahead; a kill or
        Ctrl-C then leaves the files named before it, whole with their times, and nothing
        of the rest: the large one is no part file under its name, those made ahead never
        got one. An interrupt ends the run by the signal, as a copy one by one does."""
        for sig in (signal.SIGKILL, signal.SIGINT):
            with self.subTest(signal=sig.name):
                ws = Workspace(self)
                names = sources(ws, [SMALL, None] + [SMALL] * 8)
                proc = subprocess.Popen([GZCOMMAND, "/C", "COPY SRC\\*.* D:\\"], cwd=ws.dist,
                                        env=ws.environment(), stdout=subprocess.PIPE)
                self.addCleanup(proc.wait)
                self.addCleanup(proc.kill)
                def large_one_under_way():
                    # The large file is being written and no other source is open: the
                    # files after it are made, unnamed or (wrongly) named.
                    made = held_open(proc.pid, ws.drive_d)
                    return (any(name is None and size > 1 << 20 for name, size in made) and
                            [name for name, _ in held_open(proc.pid, ws.path("dist", "SRC"))]
                            == [names[1]])

                printed = proc.stdout.readline() + proc.stdout.readline()
                wait_for(self, proc, large_one_under_way)
                proc.send_signal(sig)
                output = printed + proc.communicate(timeout=20)[0]
                self.assertEqual(proc.returncode, -sig)
                self.assertEqual(output.decode(), "SRC\\F00.DAT\nSRC\\F01.DAT\n")
                self.assertEqual(os.listdir(ws.drive_d), [names[0]])
                source, copy = ws.path("dist", "SRC", names[0]), ws.path("drive_d", names[0])
                self.assertEqual(read(copy), read(source))
                self.assertEqual(os.stat(copy).st_mtime_ns, os.stat(source).st_mtime_ns)


class NameTakenTest(unittest.TestCase):
    def test_a_name_that_appears_meanwhile_ends_as_in_a_copy_one_by_one(self):
        """Names that appear after the listing, while their files are already made ahead:
        one of the user's own files is replaced whole and the copy goes on; a directory is
        left alone and the copy stops at it with the error a copy onto it gives."""
        ws = Workspace(self)
        names = sources(ws, [SMALL] * 10)
        target = ws.path("drive_c", "GAZETIK")
        # The interpreter's output goes into a pipe kept full, so that it waits at its first
        # name while the workers make every file ahead.
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
        os.set_blocking(write_end, False)
        with contextlib.suppress(BlockingIOError):
            while True:
                os.write(write_end, b"-" * 4096)
        os.set_blocking(write_end, True)
        proc = subprocess.Popen([GZCOMMAND, "/C", "COPY SRC\\*.* C:\\GAZETIK"], cwd=ws.dist,
                                env=ws.environment(), stdout=write_end)
        os.close(write_end)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        wait_for(self, proc, lambda: held_open(proc.pid, target) == [(None, SMALL)] * len(names))
        write(os.path.join(target, names[3]), b"theirs")
        os.mkdir(os.path.join(target, names[6]))
        output = b""
        while chunk := os.read(read_end, 65536):
            output += chunk
        status = proc.wait(timeout=20)
        # A copy of that one file onto the directory gives the error line and code expected.
        alone = ws.run(["/C", f"COPY SRC\\{names[6]} C:\\GAZETIK"])
        error_line = alone.stdout.decode().splitlines()[0]
        self.assertNotEqual(alone.returncode, 0)
        self.assertEqual(status, alone.returncode)
        self.assertEqual(output.decode().lstrip("-"),
                         "".join(f"SRC\\{name}\n" for name in names[:7]) + error_line + "\n" +
                         COUNT.format(6))
        expected = {name: read(ws.path("dist", "SRC", name)) for name in names[:6]}
        expected[names[6]] = None
        self.assertEqual(listing(target), expected)


class LetterCaseTest(unittest.TestCase):
    def test_two_spellings_of_a_new_name_end_as_in_a_copy_one_by_one(self):
        """The second spelling finds the copy of the first and replaces it: one file, of
        the later bytes, under the first spelling."""
        ws = Workspace(self)
        os.mkdir(ws.path("dist", "SRC"))
        names = ["A.TXT", "B.TXT", "C.TXT", "a.txt", "d.txt", "e.txt"]
        for name in names:
            write(ws.path("dist", "SRC", name), name.encode() * 100)
        result = ws.run(["/C", "COPY SRC\\*.* D:\\"])
        for name in names:
            ws.run(["/C", f"COPY SRC\\{name} C:\\GAZETIK"])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.decode(),
                         "".join(f"SRC\\{name}\n" for name in names) + COUNT.format(6))
        self.assertEqual(listing(ws.drive_d), listing(ws.path("drive_c", "GAZETIK")))
        self.assertEqual(read(ws.path("drive_d", "A.TXT")), b"a.txt" * 100)


@unittest.skipUnless(IS_ROOT and shutil.which("setpriv") and shutil.which("prlimit"),
                     "needs root, setpriv and prlimit to run as a user of one process")
class AsAnotherUserTest(unittest.TestCase):
    """Runs as a user who may have one process only, where no thread can be made, so that
    every file is copied by itself: the outcome a run with the workers must equal."""

    def workspace(self, sizes):
        ws = Workspace(self)
        names = sources(ws, sizes)
        for top, dirs, files in os.walk(ws.root):
            for path in [top] + [os.path.join(top, name) for name in dirs + files]:
                os.chown(path, 65534, 65534)
        return ws, names

    def run_as_nobody(self, ws, one_process, address_space_kib=None):
        limits = (["--nproc=1"] if one_process else []) + (
            [f"--as={address_space_kib * 1024}"] if address_space_kib else [])
        for name in os.listdir(ws.drive_d):
            os.unlink(os.path.join(ws.drive_d, name))
        # LeakSanitizer needs a thread of its own at the exit.
        result = ws.run(["/C", "COPY SRC\\*.* D:\\"],
                        prefix=["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                "prlimit"] + limits,
                        env=ws.environment(ASAN_OPTIONS="detect_leaks=0"))
        return result.returncode, result.stdout, listing(ws.drive_d)

    def test_where_no_thread_can_be_made_every_file_is_copied_by_itself(self):
        ws, names = self.workspace([SMALL] * 10)
        status, output, files = self.run_as_nobody(ws, one_process=True)
        self.assertEqual(status, 0, output)
        self.assertEqual(output.decode(),
                         "".join(f"SRC\\{name}\n" for name in names) + COUNT.format(10))
        self.assertEqual(files, {name: read(ws.path("dist", "SRC", name)) for name in names})

    @unittest.skipIf(sanitized(GZCOMMAND), "a sanitizer's shadow memory outgrows any "
                     "address-space limit")
    def test_memory_running_out_ends_as_in_a_copy_one_by_one(self):
        """Empty files go through a buffer, which a worker may not get: under each limit
        near the least that the copy needs, the files, the output and the status are those
        of the copy one by one (a worker's failure is retried alone, and what the workers
        took is given back first)."""
        ws, _ = self.workspace([0] * 8)
        low, high = 1024, 1 << 20  # KiB: the least that copies every file, one by one
        while high - low > 8:
            middle = (low + high) // 2
            succeeds = self.run_as_nobody(ws, True, middle)[0] == 0
            low, high = (low, middle) if succeeds else (middle, high)
        for kib in range(high - 128, high + 1024, 16):
            with self.subTest(kib=kib):
                self.assertEqual(self.run_as_nobody(ws, False, kib),
                                 self.run_as_nobody(ws, True, kib))


@unittest.skipUnless(IS_ROOT, "needs root to mount a small file system")
class FullDiskTest(unittest.TestCase):
    def disk_image(self, ws, old_target):
        """A 1 MiB file system whose OUT holds `old_target` as F00.DAT, with room for a few
        files only; its image."""
        image = ws.path("disk.img")
        run_quietly("truncate", "-s", "1M", image)
        run_quietly("mkfs.ext2", "-q", "-F", "-b", "1024", "-m", "0", image)
        mount = self.mount(ws, image, "template")
        os.mkdir(os.path.join(mount, "OUT"))
        write(os.path.join(mount, "OUT", "F00.DAT"), old_target)
        filler = os.path.join(mount, "filler")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
        with contextlib.suppress(OSError):
            while os.write(fd, b"\0" * 1024) > 0:
                pass
        os.close(fd)
        # Room for the replacement of F00.DAT and about three small files.
        os.truncate(filler, os.path.getsize(filler) - (200 << 10) - 3 * SMALL - 2048)
        run_quietly("umount", mount)
        return image

    def mount(self, ws, image, name):
        mount = ws.path(name)
        os.mkdir(mount)
        try:
            run_quietly("mount", "-o", "loop", image, mount)
        except subprocess.CalledProcessError:
            self.skipTest("no loop device to mount a small file system on")
        self.addCleanup(subprocess.run, ["umount", mount], stderr=subprocess.DEVNULL)
        os.chmod(mount, 0o755)
        return mount

    def fresh_disk(self, ws, image, name):
        """A copy of the disk image mounted as drive D; the environment that says so."""
        copy = ws.path(name + ".img")
        shutil.copyfile(image, copy)
        return self.mount(ws, copy, name)

    def test_a_full_disk_stops_where_a_copy_one_by_one_stops(self):
        """The files made ahead take room that the file in turn may need (here the large
        replacement of an existing file): on the failure they are given up and the file is
        copied again by itself, so the files copied, the error and the code are those of
        COPY run on one file after another."""
        ws = Workspace(self)
        names = sources(ws, [200 << 10] + [SMALL] * 15)
        image = self.disk_image(ws, b"old")
        one_by_one = self.fresh_disk(ws, image, "one_by_one")
        env = ws.environment(GAZETIK_DRIVE_D=one_by_one)
        for copied, name in enumerate(names):
            alone = ws.run(["/C", f"COPY SRC\\{name} D:\\OUT"], env=env)
            if alone.returncode != 0:
                break
        self.assertTrue(0 < copied < len(names) - 1, copied)
        together = self.fresh_disk(ws, image, "together")
        result = ws.run(["/C", "COPY SRC\\*.* D:\\OUT"],
                        env=ws.environment(GAZETIK_DRIVE_D=together))
        self.assertEqual(result.returncode, alone.returncode)
        self.assertEqual(result.stdout.decode(),
                         "".join(f"SRC\\{name}\n" for name in names[:copied + 1]) +
                         alone.stdout.decode().splitlines()[0] + "\n" + COUNT.format(copied))
        self.assertEqual(listing(os.path.join(together, "OUT")),
                         listing(os.path.join(one_by_one, "OUT")))


if __name__ == "__main__":
    unittest.main()
