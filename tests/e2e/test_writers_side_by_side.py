"""Writers side by side, as on an unattended board: a cron job writes one bulletin while the
operator writes others into the same folder, or several jobs write one bulletin at once.
Each writer's temporaries are its own until they are gone, so every run succeeds; of
writers of one name the last to commit wins, whole. Each loop runs for a few seconds."""

import os
import re
import subprocess
import time
import unittest

from tmux_harness import bin_path, make_workdir, read_bytes

ENV = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "SOURCE_DATE_EPOCH": "1700000000"}
SECONDS = 3.0

# One writer: runs gzwrite with the line "<tag> <n>" for n = 1, 2, ... until the deadline,
# noting every failing run's status and message in <tag>.errs.
LOOP = r"""
gzwrite=$1 tag=$2 deadline=$3
shift 3
n=0
while [ "$(date +%s%N)" -lt "$deadline" ]; do
  n=$((n + 1))
  echo "$tag $n" | "$gzwrite" "$@" B 2>>"$tag.msgs" || echo "$tag $n: $?" >>"$tag.errs"
done
echo "$n" >"$tag.runs"
"""


def run_loops(folder, loops):
    """Runs each (tag, extra gzwrite arguments) loop at once in `folder` for SECONDS; returns
    {tag: (runs, failures, messages)}."""
    deadline = time.time_ns() + int(SECONDS * 1e9)
    procs = [subprocess.Popen(["bash", "-c", LOOP, "loop", bin_path("gzwrite"), tag,
                               str(deadline), *args], cwd=folder, env=ENV)
             for tag, args in loops]
    for proc in procs:
        proc.wait(timeout=SECONDS + 60)
    results = {}
    for tag, _args in loops:
        def text(suffix):
            path = os.path.join(folder, tag + suffix)
            return read_bytes(path).decode() if os.path.exists(path) else ""
        results[tag] = (int(text(".runs")), text(".errs"), text(".msgs"))
    return results


def expected_bulletin(line):
    return subprocess.run([bin_path("gzwrite"), "-o", "-", "B"], input=line.encode() + b"\n",
                          capture_output=True, env=ENV, check=True).stdout


def temporaries_in(folder):
    return [name for name in os.listdir(folder) if name.startswith(".")]


class WritersSideBySideTest(unittest.TestCase):
    def test_writers_of_other_files_never_disturb_the_bulletin(self):
        folder = make_workdir(self)
        loops = [("main", [])] + [(f"other{w}", ["-o", f"OTHER{w}.BBS"]) for w in range(4)]
        results = run_loops(folder, loops)
        for tag, (runs, failures, messages) in results.items():
            with self.subTest(tag):
                self.assertGreater(runs, 20)
                self.assertEqual((failures, messages), ("", ""))
        last = f"main {results['main'][0]}"
        self.assertEqual(read_bytes(os.path.join(folder, "TOWNCRY.BBS")), expected_bulletin(last))
        self.assertEqual(temporaries_in(folder), [])

    def test_writers_of_one_name_all_succeed_and_the_last_wins_whole(self):
        folder = make_workdir(self)
        results = run_loops(folder, [(f"w{w}", []) for w in range(6)])
        for tag, (runs, failures, messages) in results.items():
            with self.subTest(tag):
                self.assertGreater(runs, 20)
                self.assertEqual((failures, messages), ("", ""))
        written = read_bytes(os.path.join(folder, "TOWNCRY.BBS"))
        line = re.search(rb"w\d \d+", written)
        self.assertIsNotNone(line, written)
        self.assertEqual(written, expected_bulletin(line.group().decode()))
        self.assertEqual(temporaries_in(folder), [])


if __name__ == "__main__":
    unittest.main()
