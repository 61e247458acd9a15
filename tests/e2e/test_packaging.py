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
from tmux_harness import PaneTestCase, make_workdir, q, read_bytes

BUILD_DIR = os.environ.get("GAZETIK_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("GAZETIK_SOURCE_DIR", "")
DIST_DIR = os.path.join(BUILD_DIR, "dist")

# The system install, exactly: the system programs and their pages, the documents. Never
# `install` or `gzcommand`, which belong to the distribution only.
SYSTEM_PROGRAMS = {"gazetik", "gzview"}
SYSTEM_LAYOUT = {f"bin/{name}" for name in SYSTEM_PROGRAMS} | {
    f"share/man/man1/{name}.1.gz" for name in SYSTEM_PROGRAMS} | {
    "share/doc/gazetik/README.md",
    "share/doc/gazetik/changelog.gz",
    "share/doc/gazetik/copyright",
    "share/doc/gazetik/unifont-OFL-1.1.txt",
    "share/doc/gazetik/docs/pictures/entry-screen.png",
    "share/doc/gazetik/docs/pictures/bulletin.png",
}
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

    def test_installed_page_is_the_distribution_page(self):
        with gzip.open(os.path.join(BUILD_DIR, "man", "gazetik.1.gz")) as packed:
            self.assertEqual(packed.read(), read_bytes(os.path.join(DIST_DIR, "gazetik.1")))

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

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_reports_no_errors(self):
        result = run("lintian", self.deb)
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], result.stdout)

    def test_archives_hold_the_distribution_folder_flat(self):
        with zipfile.ZipFile(self.zip) as archive:
            zip_names = set(archive.namelist())
        with tarfile.open(self.tgz) as archive:
            tgz_names = {m.name for m in archive.getmembers() if m.isfile()}
            modes = {m.name: m.mode & 0o777 for m in archive.getmembers()}
        self.assertEqual(zip_names, distribution_files())
        self.assertEqual(tgz_names, distribution_files())
        self.assertLessEqual({"gazetik", "install", "gzcommand", "gzview", "GAZETIK.DOC",
                              "README.DOC", "gazetik.1", "gzcommand.1", "gzview.1", "LICENSE"},
                             zip_names)
        for program in ("gazetik", "install", "gzcommand", "gzview"):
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
