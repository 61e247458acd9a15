"""An operator's first hour, followed as the README tells it: a fresh clone in a scratch
HOME (as root, of a copy that another user owns, past git's ownership check), the run
command in tmux with a heading and ten lines, the packages, gzview on the bulletin, the
install into ~/.local, `man gazetik` with that PATH, and the uninstall from another folder.
The commands are read from the clone's own README, so README and test cannot drift apart.

The clone holds what is committed: changes not yet committed are not in it."""

import os
import re
import subprocess
import unittest

from tmux_harness import PaneTestCase, make_workdir, q, read_bytes

SOURCE_DIR = os.environ.get("GAZETIK_SOURCE_DIR", "")
TYPED_LINES = ["Board news"] + [f"line {n}" for n in range(1, 11)]
BUILD_TIMEOUT = 300  # a fresh tree's Release build; a few seconds on an idle machine


def in_git_tree(path):
    return subprocess.run(["git", "-C", path, "rev-parse", "--is-inside-work-tree"],
                          capture_output=True).returncode == 0


def sanitizer_build():
    """The test builds a tree of its own and runs none of this build's programs: once, with
    the release build's tests, is enough."""
    cache = os.path.join(os.environ.get("GAZETIK_BUILD_DIR", ""), "CMakeCache.txt")
    return os.path.exists(cache) and "GAZETIK_SANITIZE:BOOL=ON" in read_bytes(cache).decode()


class ReadmeCommands:
    """The README's commands of the first hour, each found by its shape."""

    def __init__(self, text):
        self.text = text
        self.clone = self.find(r"^    (git clone (\S+) ~/gazetik)$")
        self.clone_copy = self.find(r"`(git clone /path/to/that/copy ~/gazetik)`")
        self.allow_copy = self.find(
            r"^    (git config --global --add safe\.directory /path/to/that/copy/\.git)$")
        self.display = self.find(r"^    cd (/\S+)\n    ~/gazetik/scripts/run\.sh ")
        self.run = self.find(r"^    (~/gazetik/scripts/run\.sh \"My BBS\")$")
        self.install = self.find(r"^    (cmake --install ~/gazetik/build --prefix ~/\.local)$")
        self.path = self.find(r"`(export PATH=\"\$HOME/\.local/bin:\$PATH\")`")
        self.view = self.find(r"^    (gzview) +# ")
        self.package = self.find(r"^    (scripts/package\.sh)$")
        self.uninstall = self.find(
            r"\| `cmake --install` \| `(cmake -P ~/gazetik/build/uninstall\.cmake)`")

    def find(self, pattern):
        found = re.search(pattern, self.text, re.M)
        if not found:
            raise AssertionError(f"the README has no command like {pattern}")
        return found.group(1)

    @property
    def url_placeholder(self):
        return re.search(r"^    git clone (\S+) ~/gazetik$", self.text, re.M).group(1)


@unittest.skipUnless(SOURCE_DIR and in_git_tree(SOURCE_DIR), "the source is not a git tree")
@unittest.skipIf(sanitizer_build(), "runs with the release build's tests")
class NewcomerTest(PaneTestCase):
    def test_first_hour_as_the_readme_says(self):
        home = os.path.realpath(make_workdir(self, "gzhome-"))
        pane = self.open_pane(env={"HOME": home}, cwd=home, width=80, height=25,
                              timeout=30)
        with open(os.path.join(SOURCE_DIR, "README.md")) as readme:
            commands = ReadmeCommands(readme.read())

        # Getting the tree: the README's clone, from this tree's repository; as root, from a
        # copy of it that another user owns, which git refuses until the README's allowance.
        if os.geteuid() == 0:
            theirs = os.path.join(make_workdir(self, "gztheirs-"), "gazetik")
            subprocess.run(["git", "clone", "-q", "--no-hardlinks", SOURCE_DIR, theirs],
                           check=True)
            subprocess.run(["chown", "-R", "65534:65534", theirs], check=True)
            clone = commands.clone_copy.replace("/path/to/that/copy", q(theirs))
            self.assertNotEqual(pane.run(clone, timeout=60).status, 0)
            self.assertTrue(pane.capture().contains("dubious ownership"))
            allow = commands.allow_copy.replace("/path/to/that/copy", q(theirs))
            self.assertEqual(pane.run(allow).status, 0)
            pane.run("clear")
        else:
            clone = commands.clone.replace(commands.url_placeholder, q(SOURCE_DIR))
        self.assertEqual(pane.run(clone, timeout=60).status, 0)
        tree = os.path.join(home, "gazetik")
        with open(os.path.join(tree, "README.md")) as readme:
            commands = ReadmeCommands(readme.read())  # from here on, the clone's README

        # The display folder is the README's example; the newcomer has one of their own.
        self.assertEqual(commands.display, "/srv/bbs/display")
        display = os.path.join(home, "bbs", "display")
        os.makedirs(display)
        self.assertEqual(pane.run(f"cd {q(display)}").status, 0)

        # The first run builds, saying so on one line, then shows the entry screen.
        pane.run("clear")
        mark = pane.raw_mark()
        pending = pane.type_command(commands.run)
        pane.wait_for(lambda s: s.row_text(6).startswith("1>") and s.cursor_visible,
                      what="the heading prompt", timeout=BUILD_TIMEOUT)
        self.assertIn(b"Building gazetik (first run only): ", pane.raw_since(mark))
        pane.send_keys("".join(line + "\r" for line in TYPED_LINES))
        self.assertEqual(pane.wait_command(pending).status, 0)
        bulletin = read_bytes(os.path.join(display, "TOWNCRY.BBS"))
        self.assertEqual(bulletin.count(b"\r\n"), 21)
        self.assertIn(b"@X0EMy BBS NewsLetter\r\n", bulletin)
        self.assertIn(b"@X0Fline 10\r\n", bulletin)

        # A later run builds nothing and says nothing before the program's own answer.
        pane.run("clear")
        mark = pane.raw_mark()
        self.assertEqual(pane.run("~/gazetik/scripts/run.sh --version").status, 0)
        self.assertNotIn(b"Building", pane.raw_settled(mark))
        self.assertTrue(pane.capture().contains("gazetik (Gazetik) "))

        # The packages: one line says how far the Release build is; then what was made.
        pane.run("clear")
        mark = pane.raw_mark()
        package = pane.run(f"(cd ~/gazetik && {commands.package}) > ~/packages.txt",
                           timeout=BUILD_TIMEOUT)
        self.assertEqual(package.status, 0)
        self.assertRegex(pane.raw_since(mark), rb"Making the packages: \d+/\d+")
        self.assertRegex(read_bytes(os.path.join(home, "packages.txt")).decode(),
                         r"gazetik_[\d.]+_\w+\.deb\n")

        # gazetik and gzview on PATH for this user, their pages with them.
        self.assertEqual(pane.run(commands.install, timeout=60).status, 0)
        self.assertNotEqual(pane.run("man -w gazetik").status, 0)  # not before PATH has it
        self.assertEqual(pane.run(commands.path).status, 0)
        self.assertEqual(pane.run("man -w gazetik > ~/where.txt").status, 0)
        self.assertEqual(read_bytes(os.path.join(home, "where.txt")).decode(),
                         f"{home}/.local/share/man/man1/gazetik.1.gz\n")
        pending = pane.type_command(f"clear; {commands.view}")
        pane.wait_for_text("line 10")
        pane.send_keys("q")
        self.assertEqual(pane.wait_command(pending).status, 0)

        # Where no bulletin is yet, gzview says what to do.
        pane.run("clear")
        self.assertEqual(pane.run(f"cd ~ && {commands.view}").status, 2)
        self.assertTrue(pane.capture().contains("run gazetik here first"))

        # man finds the installed page through PATH alone, and it is the system's page.
        self.assertEqual(pane.run("man gazetik > man.txt 2>&1").status, 0)
        page = read_bytes(os.path.join(home, "man.txt")).decode()
        self.assertIn("TOWNCRY.BBS", page)
        self.assertIn("--version", page)
        self.assertNotIn("./install", page)

        # The uninstall, from the display folder, takes away what the install made, ~/.local
        # itself included, since this HOME had none; the bulletin stays.
        self.assertEqual(pane.run(f"cd {q(display)} && {commands.uninstall}").status, 0)
        self.assertFalse(os.path.exists(os.path.join(home, ".local")))
        self.assertEqual(pane.run("hash -r; command -v gzview").status, 1)
        self.assertEqual(read_bytes(os.path.join(display, "TOWNCRY.BBS")), bulletin)


if __name__ == "__main__":
    unittest.main()
