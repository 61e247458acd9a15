"""The two ways Gazetik ships, made from this build as an operator would get them: the
system install (cmake --install, the DEB) and the distribution (the ZIP and TGZ), their
manual pages, and the build options that make them."""

import gzip
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest
import zipfile

from newsletter_support import type_newsletter
from tmux_harness import PaneTestCase, make_workdir, q, read_bytes, write_bytes

BUILD_DIR = os.environ.get("GAZETIK_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("GAZETIK_SOURCE_DIR", "")
DIST_DIR = os.path.join(BUILD_DIR, "dist")

# The system install, exactly: the system programs and their pages, the documents. Never
# `install` or `gzcommand`, which belong to the distribution only.
SYSTEM_PROGRAMS = {"gazetik", "gzview", "gzwrite", "gzedit"}
SYSTEM_LAYOUT = {f"bin/{name}" for name in SYSTEM_PROGRAMS} | {
    f"share/man/man1/{name}.1.gz" for name in SYSTEM_PROGRAMS} | {
    "share/doc/gazetik/README",
    "share/doc/gazetik/changelog.gz",
    "share/doc/gazetik/copyright",
    "share/doc/gazetik/unifont-OFL-1.1.txt",
}
# What only the distribution's installer brings: no page or document of the system
# install may speak of it.
INSTALLER_WORDS = ["./install", "INSTALL.BAT", "THE INSTALLER", "COMSPEC", "GAZETIK_DRIVE",
                   "gzcommand", "README.DOC", "GAZETIK.DOC"]
TYPED_LINES = ["Board news"] + [f"line {n}" for n in range(1, 11)]
FINISHED = "Finished With Install! ENJOY!"


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def project_version():
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as cache:
        return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", cache.read(), re.M).group(1)


def files_under(root):
    return {os.path.relpath(os.path.join(folder, name), root)
            for folder, _dirs, names in os.walk(root) for name in names}


def distribution_files():
    return set(os.listdir(DIST_DIR))


def cache_entry(name):
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as cache:
        found = re.search(rf"^{name}:\w+=(.*)$", cache.read(), re.M)
    return found.group(1) if found else ""


def instrumented_build():
    """Sanitizer and fuzz builds go without the hardening flags."""
    return any(cache_entry(option).upper() in ("ON", "1", "TRUE", "YES")
               for option in ("GAZETIK_SANITIZE", "GAZETIK_FUZZ"))


def elf_hardening(path):
    """What readelf shows of one program: the marks Debian's hardening flags leave, and the
    shared libraries it loads at every start."""
    dynamic = run("readelf", "-dW", path).stdout
    symbols = set(re.findall(r"\s(\w+)@", run("readelf", "--dyn-syms", "-W", path).stdout))
    flags_1 = re.search(r"\(FLAGS_1\)\s+Flags:(.*)", dynamic)
    return {
        "pie": bool(re.search(r"Type:\s+DYN", run("readelf", "-hW", path).stdout)) and
        bool(flags_1 and "PIE" in flags_1.group(1).split()),
        "bind_now": bool(re.search(r"\(FLAGS\)\s.*BIND_NOW", dynamic)) or
        bool(flags_1 and "NOW" in flags_1.group(1).split()),
        "relro": "GNU_RELRO" in run("readelf", "-lW", path).stdout,
        "stack_protector": "__stack_chk_fail" in symbols,
        "fortified": sorted(name for name in symbols
                            if name.endswith("_chk") and name != "__stack_chk_fail"),
        # The dynamic loader is there for every program, named or not.
        "needed": [name for name in re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", dynamic)
                   if not name.startswith("ld-linux")],
    }


def bin_programs(root):
    """Every file in a bin or sbin folder under root, as a relative path."""
    return {path for path in files_under(root)
            if os.path.basename(os.path.dirname(path)) in ("bin", "sbin")}


class TypesBulletin:
    def write_bulletin(self, gazetik, work, env=None):
        """Runs gazetik in work, types the heading and ten lines; returns the bulletin."""
        pane = self.open_pane(cwd=work, env=env)
        result = type_newsletter(pane, f"{q(gazetik)} 'Test Board'", TYPED_LINES)
        self.assertEqual(result.status, 0)
        return read_bytes(os.path.join(work, "TOWNCRY.BBS"))


def tree_modes(root):
    """Every path under root (root too) with its permission bits."""
    modes = {".": os.lstat(root).st_mode & 0o7777}
    for folder, dirs, names in os.walk(root):
        for name in dirs + names:
            path = os.path.join(folder, name)
            modes[os.path.relpath(path, root)] = os.lstat(path).st_mode & 0o7777
    return modes


def rendered_page(path):
    return run("man", "-l", path, env=dict(os.environ, MANWIDTH="80")).stdout


class SystemInstallTest(PaneTestCase, TypesBulletin):
    def test_install_gives_exactly_the_layout_and_its_gazetik_writes_a_bulletin(self):
        prefix = make_workdir(self, "gzprefix-")
        result = run("cmake", "--install", BUILD_DIR, "--prefix", prefix)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(files_under(prefix), SYSTEM_LAYOUT)
        data = self.write_bulletin(os.path.join(prefix, "bin", "gazetik"), make_workdir(self))
        self.assertEqual(data.count(b"\r\n"), 21)
        self.assertIn(b"@X0ETest Board NewsLetter\r\n", data)
        self.assertIn(b"@X0Fline 10\r\n", data)

    def test_install_under_umask_000_and_uninstall_leave_the_prefix_as_it_was(self):
        home = make_workdir(self, "gzhome-")
        # A prefix that exists in part: its bin folder, empty and private, stays after all.
        prefix = os.path.join(home, ".local")
        os.makedirs(os.path.join(prefix, "bin"))
        os.chmod(os.path.join(prefix, "bin"), 0o700)
        before = tree_modes(home)
        result = run("cmake", "--install", BUILD_DIR, "--prefix", prefix,
                     preexec_fn=lambda: os.umask(0))
        self.assertEqual(result.returncode, 0, result.stderr)
        installed = tree_modes(home)
        for path, mode in installed.items():
            with self.subTest(path=path):
                if path in before:
                    self.assertEqual(mode, before[path], "a folder that was there changed")
                elif path.startswith(".local/bin/"):
                    self.assertEqual(mode, 0o755)
                elif os.path.isdir(os.path.join(home, path)):
                    self.assertEqual(mode, 0o755)
                else:
                    self.assertEqual(mode, 0o644)

        # A staged install meanwhile (DESTDIR, as cpack makes the DEB) is no install here:
        # the uninstall still removes the one in the prefix, and nothing of the staging's.
        staging = make_workdir(self, "gzstaging-")
        result = run("cmake", "--install", BUILD_DIR, "--prefix", "/usr",
                     env=dict(os.environ, DESTDIR=staging))
        self.assertEqual(result.returncode, 0, result.stderr)
        staged = files_under(staging)
        result = run("cmake", "-P", os.path.join(BUILD_DIR, "uninstall.cmake"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(tree_modes(home), before)
        self.assertEqual(files_under(staging), staged)
        # A second uninstall finds nothing recorded and removes nothing.
        result = run("cmake", "-P", os.path.join(BUILD_DIR, "uninstall.cmake"))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("Nothing to remove", result.stderr)
        self.assertEqual(tree_modes(home), before)

    def test_uninstall_keeps_a_folder_made_by_the_install_that_now_holds_more(self):
        prefix = os.path.join(make_workdir(self, "gzprefix-"), "new")
        self.assertEqual(run("cmake", "--install", BUILD_DIR, "--prefix", prefix).returncode, 0)
        write_bytes(os.path.join(prefix, "share", "man", "man1", "other.1"), b".TH OTHER 1\n")
        result = run("cmake", "-P", os.path.join(BUILD_DIR, "uninstall.cmake"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(files_under(prefix), {"share/man/man1/other.1"})
        self.assertEqual(sorted(os.listdir(prefix)), ["share"])


class ReadmeCronLinesTest(unittest.TestCase):
    """The README's crontab lines, exactly as written, in cron's bare environment (sh in the
    home folder, PATH=/usr/bin:/bin, no locale, no terminal) after the README's own install
    into ~/.local; its uninstall, from another folder, takes that install away again. The
    board's system folders are folders of a scratch root."""

    CRON_LINE = re.compile(r"^    (?:[0-9*/,-]+ ){5}(.+)$", re.M)
    SYSTEM_FOLDERS = ("/srv/bbs", "/var/www/html")

    def readme(self):
        with open(os.path.join(SOURCE_DIR, "README.md")) as readme:
            return readme.read()

    def find(self, pattern, text):
        found = re.search(pattern, text, re.M)
        self.assertIsNotNone(found, f"the README has no command like {pattern}")
        return found.group(1)

    def as_cron(self, home, line, cwd=None):
        env = ["env", "-i", f"HOME={home}", "LOGNAME=board", "PATH=/usr/bin:/bin",
               "SHELL=/bin/sh"]
        return run(*env, shutil.which("setsid"), "-w", "/bin/sh", "-c", line, cwd=cwd or home,
                   stdin=subprocess.DEVNULL)

    def test_crontab_lines_make_the_bulletin_and_the_page_after_the_install_into_local(self):
        text = self.readme()
        install = self.find(r"^    (cmake --install ~/gazetik/build --prefix ~/\.local)$", text)
        uninstall = self.find(r"\| `cmake --install` \| `(cmake -P \S+)`", text)
        lines = self.CRON_LINE.findall(text)
        writes = [line for line in lines if "gzwrite" in line]
        pages = [line for line in lines if "gzview --html" in line]
        self.assertEqual((len(writes), len(pages), len(lines)), (1, 1, 2), lines)

        home = os.path.realpath(make_workdir(self, "gzhome-"))
        os.makedirs(os.path.join(home, "gazetik"))
        os.symlink(BUILD_DIR, os.path.join(home, "gazetik", "build"))
        root = make_workdir(self, "gzroot-")
        for folder in ("/srv/bbs/display", "/srv/bbs/bin", "/var/www/html"):
            os.makedirs(root + folder)
        new_files = os.path.join(root, "srv/bbs/bin/new-files")
        write_bytes(new_files, b"#!/bin/sh\nprintf '%s\\n' 'New files' 'GAMES.ZIP, a game'\n")
        os.chmod(new_files, 0o755)

        def on_scratch_root(line):
            for folder in self.SYSTEM_FOLDERS:
                line = line.replace(folder, root + folder)
            return line

        result = run("sh", "-c", install, env=dict(os.environ, HOME=home))
        self.assertEqual(result.returncode, 0, result.stderr)
        for line in (writes[0], pages[0]):
            with self.subTest(line=line):
                result = self.as_cron(home, on_scratch_root(line))
                self.assertEqual((result.returncode, result.stderr), (0, ""))
        bulletin = read_bytes(os.path.join(root, "srv/bbs/display/TOWNCRY.BBS"))
        self.assertIn(b"@X0EMy BBS NewsLetter\r\n", bulletin)
        self.assertIn(b"New files\r\n", bulletin)
        self.assertIn(b"GAMES.ZIP, a game\r\n", bulletin)
        self.assertEqual(sorted(os.listdir(os.path.join(root, "var/www/html"))), ["news.html"])
        page = read_bytes(os.path.join(root, "var/www/html/news.html")).decode()
        self.assertIn("GAMES.ZIP, a game", page)

        # The uninstall works from any folder: here the display folder.
        result = run("sh", "-c", uninstall, env=dict(os.environ, HOME=home),
                     cwd=os.path.join(root, "srv/bbs/display"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(home, ".local")))


class ManualPageTest(unittest.TestCase):
    def pages(self):
        return [os.path.join(DIST_DIR, name) for name in sorted(distribution_files())
                if name.endswith(".1")] + [os.path.join(BUILD_DIR, "man", f"{name}.1.gz")
                                           for name in sorted(SYSTEM_PROGRAMS)]

    def test_pages_render_without_warnings_and_carry_the_version(self):
        env = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="")
        pages = self.pages()
        self.assertGreaterEqual(len(pages), 3)
        for page in pages:
            with self.subTest(page=os.path.basename(page)):
                result = run("man", "--warnings", "-l", page, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr.count("warning"), 0, result.stderr)
                self.assertEqual(result.stderr, "")
                self.assertIn(f"gazetik {project_version()}", result.stdout)
                self.assertIn("EXIT STATUS", result.stdout)
                # The build's @NAME@ substitution leaves the display codes standing.
                if not os.path.basename(page).startswith("gzcommand"):
                    self.assertIn("@CLS@", result.stdout)
                    self.assertIn("@PAUSE@", result.stdout)
                see_also = result.stdout.split("SEE ALSO")[-1].replace(",", " ").split()
                self.assertEqual(len(see_also), len(set(see_also)), see_also)

    def test_system_page_is_the_distribution_page_without_the_installer(self):
        with gzip.open(os.path.join(BUILD_DIR, "man", "gazetik.1.gz")) as packed:
            system = packed.read().decode()
        distribution = read_bytes(os.path.join(DIST_DIR, "gazetik.1")).decode()
        for page in (system, distribution):
            self.assertNotIn("only {", page)  # no mark of a way's blocks is left
        self.assertIn(".SH THE INSTALLER", distribution)
        self.assertNotIn(".SH THE INSTALLER", system)
        self.assertIn("share/doc/gazetik/README", system)
        self.assertNotIn("share/doc/gazetik/README", distribution)

    def test_gazetik_page_lists_the_settings_and_error_numbers(self):
        text = run("man", "-l", os.path.join(DIST_DIR, "gazetik.1"),
                   env=dict(os.environ, MANWIDTH="80")).stdout
        for word in ["GAZETIK_DRIVE_X", "COMSPEC", "CGASNOWCHK", "NO_COLOR", "COLORTERM",
                     "53", "61", "68", "70", "75", "76", "./install", "TOWNCRY.BBS"]:
            self.assertIn(word, text)


class OperatorDocumentsTest(unittest.TestCase):
    def test_documents_are_code_page_437_text_with_cr_lf(self):
        for name in ("GAZETIK.DOC", "README.DOC"):
            with self.subTest(name=name):
                data = read_bytes(os.path.join(DIST_DIR, name))
                self.assertTrue(data.endswith(b"\r\n"))
                self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), "a bare LF")
                self.assertEqual(data.count(b"\r"), data.count(b"\r\n"), "a bare CR")
                self.assertNotIn(b"\xe2\x95", data, "UTF-8 box drawing")
                lines = data.decode("cp437").split("\r\n")
                self.assertLessEqual(max(len(line) for line in lines), 79)
                self.assertFalse([c for c in data if c < 32 and c not in (10, 13)])

    def test_readme_names_every_file_of_the_distribution(self):
        text = read_bytes(os.path.join(DIST_DIR, "README.DOC")).decode("cp437")
        listed = set(re.findall(r"^    (\S+)  ", text, re.M))
        self.assertLessEqual(distribution_files(), listed)


class InterpreterOptionsTest(unittest.TestCase):
    def test_help_and_version(self):
        gzcommand = os.path.join(DIST_DIR, "gzcommand")
        cases = [
            (["--version"], 0, f"gzcommand (Gazetik) {project_version()}\n", ""),
            (["--help"], 0, "Usage: gzcommand [/C command]\n", ""),
            (["--versions"], 5, "", "Usage: gzcommand [/C command]\n"),
            (["--version", "x"], 5, "", "Usage: gzcommand [/C command]\n"),
        ]
        for args, status, out_start, err in cases:
            with self.subTest(args=args):
                result = run(gzcommand, *args, stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, status)
                self.assertTrue(result.stdout.startswith(out_start), result.stdout)
                self.assertEqual(result.stderr, err)


class PackagesTest(PaneTestCase, TypesBulletin):
    """cpack's ZIP, TGZ and DEB, made once into a scratch folder."""

    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="gzpackages-")
        result = run("cpack", "-G", "ZIP;TGZ;DEB", "-B", cls.out, cwd=BUILD_DIR)
        if result.returncode != 0:
            shutil.rmtree(cls.out, True)
            raise AssertionError(f"cpack failed:\n{result.stdout}\n{result.stderr}")
        version = project_version()
        cls.zip = os.path.join(cls.out, f"gazetik-{version}.zip")
        cls.tgz = os.path.join(cls.out, f"gazetik-{version}.tar.gz")
        cls.deb = os.path.join(cls.out, f"gazetik_{version}_amd64.deb")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, True)

    def test_deb_holds_the_system_layout_and_puts_gazetik_on_path(self):
        listing = run("dpkg-deb", "-c", self.deb).stdout
        files = {line.split()[-1][len("./usr/"):] for line in listing.splitlines()
                 if not line.startswith("d")}
        self.assertEqual(files, SYSTEM_LAYOUT)
        root = make_workdir(self, "gzroot-")
        self.assertEqual(run("dpkg", "-x", self.deb, root).returncode, 0)
        self.assertEqual(bin_programs(root), {f"usr/bin/{name}" for name in SYSTEM_PROGRAMS})
        found = shutil.which("gazetik", path=os.path.join(root, "usr", "bin"))
        self.assertEqual(found, os.path.join(root, "usr", "bin", "gazetik"))
        # Without a controlling terminal it says so and fails: the program runs.
        result = run(shutil.which("setsid"), "-w", "gazetik", "Board", stdin=subprocess.DEVNULL,
                     env=dict(os.environ, PATH=os.path.join(root, "usr", "bin")))
        self.assertEqual((result.returncode, result.stderr), (1, "Requires a terminal\n"))

    def test_deb_pages_and_readme_name_only_what_it_ships(self):
        root = make_workdir(self, "gzroot-")
        self.assertEqual(run("dpkg", "-x", self.deb, root).returncode, 0)
        usr = os.path.join(root, "usr")
        programs = {os.path.basename(p) for p in bin_programs(usr)}
        man1 = os.path.join(usr, "share", "man", "man1")
        pages = {name[:-len(".1.gz")] for name in os.listdir(man1)}
        self.assertEqual(pages, programs)  # a page for every program, none for another
        readme = read_bytes(os.path.join(usr, "share", "doc", "gazetik", "README")).decode()
        texts = {f"{name}(1)": rendered_page(os.path.join(man1, f"{name}.1.gz"))
                 for name in sorted(pages)}
        texts["README"] = readme
        own_programs = {name for name in distribution_files() if "." not in name}
        for name, text in texts.items():
            with self.subTest(document=name):
                for word in INSTALLER_WORDS:
                    self.assertNotIn(word, text)
                # Every page of ours that it refers to is in the package.
                named = set(re.findall(r"\b([a-z]+)\(1\)", text)) & own_programs
                self.assertLessEqual(named, pages)
                # Every document it names under share/doc/gazetik is there.
                for path in re.findall(r"share/doc/gazetik/(\S*[A-Za-z])", text):
                    self.assertTrue(os.path.exists(os.path.join(usr, "share/doc/gazetik", path)),
                                    path)
        # The README lists every program with its page, and is the operator's, not ours.
        self.assertEqual(set(re.findall(r"^  ([a-z]+)\(1\) ", readme, re.M)), programs)
        self.assertLessEqual(max(len(line) for line in readme.splitlines()), 80)
        for word in ("run.sh", "ctest", "scripts/", "GoogleTest"):
            self.assertNotIn(word, readme)

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_reports_no_errors(self):
        result = run("lintian", self.deb)
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], result.stdout)

    @unittest.skipIf(instrumented_build(), "sanitizer and fuzz builds carry no hardening flags")
    def test_shipped_programs_carry_the_hardening_flags_and_load_only_libc(self):
        """PIE, BIND_NOW, RELRO and the stack protector in every program of the DEB and the
        ZIP (stripped, as shipped); fortified calls in the DEB's (gzcommand's own calls all
        have sizes the compiler proves, so it has none to fortify); and only libc loaded:
        the C++ runtime is linked in, since loading it cost more than drawing a screen."""
        root = make_workdir(self, "gzharden-")
        self.assertEqual(run("dpkg", "-x", self.deb, os.path.join(root, "deb")).returncode, 0)
        self.assertEqual(run("unzip", "-q", self.zip, "-d", os.path.join(root, "zip")).returncode,
                         0)
        programs = {f"deb/usr/bin/{name}" for name in SYSTEM_PROGRAMS} | {
            f"zip/{name}" for name in ("gazetik", "install", "gzcommand", "gzview")}
        for program in sorted(programs):
            with self.subTest(program=program):
                found = elf_hardening(os.path.join(root, program))
                for mark in ("pie", "bind_now", "relro", "stack_protector"):
                    self.assertTrue(found[mark], f"{program}: no {mark}")
                self.assertEqual(found["needed"], ["libc.so.6"])
                if program.startswith("deb/"):
                    self.assertNotEqual(found["fortified"], [], f"{program}: no fortified call")

    def test_archives_hold_the_distribution_folder_flat(self):
        with zipfile.ZipFile(self.zip) as archive:
            zip_names = set(archive.namelist())
        with tarfile.open(self.tgz) as archive:
            tgz_names = {m.name for m in archive.getmembers() if m.isfile()}
            modes = {m.name: m.mode & 0o777 for m in archive.getmembers()}
        self.assertEqual(zip_names, distribution_files())
        self.assertEqual(tgz_names, distribution_files())
        self.assertLessEqual({"gazetik", "install", "gzcommand", "gzview", "gzwrite", "gzedit",
                              "GAZETIK.DOC", "README.DOC", "gazetik.1", "gzcommand.1",
                              "gzview.1", "gzwrite.1", "gzedit.1", "LICENSE"},
                             zip_names)
        for program in ("gazetik", "install", "gzcommand", "gzview", "gzwrite", "gzedit"):
            self.assertEqual(modes[program], 0o755, program)

    def test_unzipped_folder_is_a_working_distribution(self):
        root = os.path.realpath(make_workdir(self, "gzunzip-"))
        folder, drive_c = os.path.join(root, "dist"), os.path.join(root, "c")
        os.mkdir(folder)
        os.mkdir(drive_c)
        result = run("unzip", "-q", self.zip, "-d", folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        shipped = {name: read_bytes(os.path.join(folder, name)) for name in os.listdir(folder)}
        for program in ("gazetik", "install", "gzcommand"):
            self.assertTrue(os.access(os.path.join(folder, program), os.X_OK), program)
            self.assertNotIn(b".symtab", shipped[program], f"{program} is not stripped")

        env = {"GAZETIK_DRIVE_C": drive_c}
        pane = self.open_pane(cwd=folder, env=env)
        pending = pane.type_command("clear; ./install")
        pane.wait_for_text("Do You Have All Them There Files", timeout=30)
        pane.send_keys("Y\r")
        pane.wait_for_text("What Drive Do You Want", row=1)
        pane.send_keys("C:\r")
        pane.wait_for_text("Continue (Y/N)?")
        pane.send_keys("Y\r")
        self.assertEqual(pane.wait_command(pending, timeout=60).status, 0)
        self.assertTrue(pane.capture().contains(FINISHED))

        installed = os.path.join(drive_c, "GAZETIK")
        self.assertEqual(set(os.listdir(installed)), set(shipped) | {"INSTALL.BAT"})
        for name, data in shipped.items():
            self.assertEqual(read_bytes(os.path.join(installed, name)), data, name)
        self.assertEqual(set(os.listdir(folder)), set(shipped))
        bulletin = self.write_bulletin(os.path.join(installed, "gazetik"), make_workdir(self))
        self.assertEqual(bulletin.count(b"\r\n"), 21)


class BuildOptionsTest(unittest.TestCase):
    """A plain configure needs no GoogleTest, and both generators take the install rules."""

    def configure(self, generator, *options):
        build = make_workdir(self, "gzconfigure-")
        return build, run("cmake", "-S", SOURCE_DIR, "-B", build, "-G", generator,
                          "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", *options)

    def test_plain_configure_without_googletest_loads_in_both_generators(self):
        for generator in ("Ninja", "Unix Makefiles"):
            with self.subTest(generator=generator):
                build, result = self.configure(generator)
                self.assertEqual(result.returncode, 0, result.stderr)
                # Ninja reads its whole manifest even for a list of targets.
                listed = run("cmake", "--build", build, "--target", "help")
                self.assertEqual(listed.returncode, 0, listed.stdout + listed.stderr)
                self.assertIn("gazetik_installer", listed.stdout)
                self.assertFalse(os.path.exists(os.path.join(build, "tests")))

    def test_tests_asked_for_need_googletest(self):
        _build, result = self.configure("Unix Makefiles", "-DBUILD_TESTING=ON")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("GTest", result.stderr)


if __name__ == "__main__":
    unittest.main()
