#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "files/dos_names.h"
#include "tests/unit/support/scratch_dir.h"

namespace host {
namespace {

// A fresh directory for each test, entered so that relative DOS names resolve there.
class DosNamesTest : public testing_support::ScratchDir {
 protected:
  void make_file(const std::string& rel) { std::ofstream(root_ + "/" + rel) << "x"; }
};

TEST_F(DosNamesTest, DrivesMapToTheirDirectories) {
  make_dir("d");
  make_dir("home");
  vars_["GAZETIK_DRIVE_D"] = root_ + "/d/";
  vars_["HOME"] = root_ + "/home";
  struct Case {
    const char* dos;
    std::string host;
  } cases[] = {
      {"D:\\x", root_ + "/d/x"},
      {"d:x", root_ + "/d/x"},
      {"D:/x\\y", root_ + "/d/x/y"},
      {"D:", root_ + "/d"},
      {"C:\\foo", root_ + "/home/foo"},
      {"c:foo", root_ + "/home/foo"},
      {"\\x", "/x"},
      {"/", "/"},
      {"a\\b/c", "a/b/c"},
      {"x", "x"},
      {"", "."},
      {"a\\\\b\\", "a/b"},
  };
  for (const Case& c : cases) {
    const ResolvedPath r = resolve_dos_path(c.dos, env());
    EXPECT_EQ(r.host_path, c.host) << c.dos;
  }
}

TEST_F(DosNamesTest, UnsetDrivesAreInvalidButCFallsBackToHome) {
  vars_["HOME"] = root_;
  EXPECT_EQ(resolve_dos_path("E:x", env()).error, 68);
  EXPECT_EQ(resolve_dos_path("e:\\x", env()).error, 68);
  EXPECT_EQ(resolve_dos_path("C:x", env()).host_path, root_ + "/x");
  vars_["GAZETIK_DRIVE_C"] = "/";
  EXPECT_EQ(resolve_dos_path("c:x", env()).host_path, "/x");
  vars_.clear();
  EXPECT_EQ(resolve_dos_path("C:x", env()).error, 68);
  vars_["GAZETIK_DRIVE_E"] = "";
  EXPECT_EQ(resolve_dos_path("E:x", env()).error, 68);
  // A digit before a colon is no drive.
  EXPECT_EQ(resolve_dos_path("1:x", env()).host_path, "1:x");
}

TEST_F(DosNamesTest, PartsMatchWithoutRegardToCase) {
  make_dir("Sub");
  make_file("Sub/towncry.bbs");
  const ResolvedPath r = resolve_dos_path("SUB\\TOWNCRY.BBS", env());
  EXPECT_EQ(r.error, 0);
  EXPECT_TRUE(r.exists);
  EXPECT_FALSE(r.is_directory);
  EXPECT_EQ(r.host_path, "Sub/towncry.bbs");
  EXPECT_EQ(r.parent, "Sub");
  EXPECT_EQ(r.name, "towncry.bbs");
  for (const char* spelling : {"install.BAT", "INSTALL.BAT", "install.bat"}) {
    make_file("INSTALL.BAT");
    EXPECT_EQ(resolve_dos_path(spelling, env()).host_path, "INSTALL.BAT") << spelling;
  }
}

TEST_F(DosNamesTest, ExactSpellingWinsElseFirstInByteOrder) {
  make_file("foo");
  make_file("Foo");
  make_file("FOO");
  EXPECT_EQ(resolve_dos_path("foo", env()).name, "foo");
  EXPECT_EQ(resolve_dos_path("Foo", env()).name, "Foo");
  EXPECT_EQ(resolve_dos_path("fOO", env()).name, "FOO");
}

// An extended key types a 0 byte, Ctrl-J and Ctrl-Z type 10 and 26: no path holding one is
// looked up, cut short or made, so nothing after it can name another file.
TEST_F(DosNamesTest, APathHoldingAByteNoNameMayHoldIsRefused) {
  make_dir("Sub");
  make_file("Sub/File.Bat");
  for (const std::string& path :
       {std::string("SUB\\file.bat\0.txt", 16), std::string("sub\0", 4), std::string("D:x\n COPY"),
        std::string("x\r"), std::string("x\x1a\\gazetik")}) {
    const ResolvedPath r = resolve_dos_path(path, env());
    EXPECT_EQ(r.error, 64) << path;
    EXPECT_EQ(r.host_path, "") << path;
  }
  EXPECT_TRUE(holds_unstorable_byte(std::string("a\0", 2)));
  EXPECT_FALSE(holds_unstorable_byte("a\tb\x7f\x1b"));
}

// Split in the code page, then each part in the host's set: BIG5 writes alpha (E0h) as
// A3h 5Ch, whose second byte is the backslash.
TEST_F(DosNamesTest, PartsAreSplitInTheCodePageThenConverted) {
  const Charset big5("BIG5");
  make_dir("\xa3\\");
  make_file("\xa3\\/\xa3\\.TXT");
  const ResolvedPath file = resolve_dos_path("\xe0\\\xe0.txt", env(), big5);
  EXPECT_EQ(file.error, 0);
  EXPECT_TRUE(file.exists);
  EXPECT_EQ(file.host_path, "\xa3\\/\xa3\\.TXT");
  const ResolvedPath created = resolve_dos_path("\xe0\\NEW\xe0", env(), big5);
  EXPECT_EQ(created.error, 0);
  EXPECT_EQ(created.parent, "\xa3\\");
  EXPECT_EQ(created.name, "NEW\xa3\\");
  EXPECT_EQ(list_matching("\xa3\\", "?.*", big5).names, std::vector<std::string>{"\xa3\\.TXT"});
}

// A part longer than a host name may be (255 bytes, counted in the host's set) is a bad name,
// wherever it stands, before any host call.
TEST_F(DosNamesTest, APartTooLongForTheHostIs64) {
  make_dir("d");
  const std::string most(255, 'A');
  const std::string two_byte_letters(128, '\x82');  // 256 bytes in UTF-8
  const struct {
    std::string path;
    const Charset& charset;
    int error;
  } cases[] = {
      {most, utf8_charset(), 0},
      {most + "A", utf8_charset(), 64},
      {"D\\" + most + "A", utf8_charset(), 64},
      {most + "A\\x", utf8_charset(), 64},
      {two_byte_letters.substr(1), utf8_charset(), 0},
      {two_byte_letters, utf8_charset(), 64},
      {"E:" + most + "A", utf8_charset(), 68},  // the drive is looked at first
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_dos_path(c.path, env(), c.charset).error, c.error) << c.path.size();
  }
}

TEST_F(DosNamesTest, MissingFinalPartKeepsItsSpelling) {
  make_dir("dir");
  const ResolvedPath r = resolve_dos_path("DIR\\New.Txt", env());
  EXPECT_EQ(r.error, 0);
  EXPECT_FALSE(r.exists);
  EXPECT_EQ(r.host_path, "dir/New.Txt");
  EXPECT_TRUE(resolve_dos_path("Dir", env()).is_directory);
}

TEST_F(DosNamesTest, MissingOrNonDirectoryMiddlePartIs76) {
  make_file("file");
  EXPECT_EQ(resolve_dos_path("nodir\\x", env()).error, 76);
  EXPECT_EQ(resolve_dos_path("nodir\\deeper\\x", env()).error, 76);
  EXPECT_EQ(resolve_dos_path("FILE\\x", env()).error, 76);
  EXPECT_EQ(resolve_dos_path("nodir\\x", env()).host_path, "nodir/x");
}

TEST_F(DosNamesTest, DotPartsAreKept) {
  make_dir("a");
  EXPECT_EQ(resolve_dos_path("A\\..\\A\\.\\x", env()).host_path, "a/../a/./x");
  EXPECT_EQ(resolve_dos_path("A\\..\\A\\.\\x", env()).error, 0);
}

TEST(DosWildcard, MatchesLikeDos) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*.*", "x.", true},
      {"*", "any.thing", true},
      {"*.BAT", "install.bat", true},
      {"*.bat", "install.bat.old", false},
      {"INSTALL.*", "install", true},
      {"INSTALL.*", "install.bat", true},
      {"INSTALL.*", "installer", false},
      {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},
      {"a?c", "ABC", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYYcd", false},
      {"install.bat", "INSTALL.BAT", true},
      {"install.bat", "install.ba", false},
      {"*a", "banana", true},
      {"**", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
  }
}

// "?" is one character of the code page, however many bytes the host spells it in; a host
// character the code page lacks is one character too, equal only to itself.
TEST(DosWildcard, CountsCodePageCharactersNotHostBytes) {
  const Charset latin1("ISO-8859-1");
  const Charset& utf8 = utf8_charset();
  struct Case {
    const Charset& charset;
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {utf8, "CAF?", "Caf\xc3\xa9", true},  // é: two bytes, one character
      {utf8, "CAF??", "Caf\xc3\xa9", false},
      {utf8, "*.?", "a.\xc3\xa9", true},
      {utf8, "?\xe2\x95\x90?",
       "a\xe2\x95\x90"
       "b",
       true},  // ═ as a literal
      {utf8, "caf\xc3\xa9*", "CAF\xc3\xa9S", true},
      {utf8, "CAF\xc3\x89", "caf\xc3\xa9", false},  // only ASCII letters fold
      {utf8, "?", "\xe2\x82\xac", true},            // €: not in the code page, one character
      {utf8, "??", "\xe2\x82\xac", false},
      {utf8, "x*\xe2\x82\xac", "xyz\xe2\x82\xac", true},
      {utf8, "a?b",
       "a\xff"
       "b",
       true},  // a malformed byte is one character
      {utf8, "a?b",
       "a\xe2\x82"
       "b",
       false},
      {latin1, "CAF?", "Caf\xe9", true},
      {latin1, "?", "\xa4", true},        // ¤: not in the code page
      {latin1, "\xf1*", "\xa4x", false},  // ñ is code page A4h, which is not ¤
      {latin1, "\xa4*", "\xa4x", true},
      {latin1, "*.?", "a.\xe9\xe9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_wildcard_match(c.pattern, c.name, c.charset), c.match)
        << c.pattern << " / " << c.name;
  }
}

TEST_F(DosNamesTest, ListingMatchesNamesAsCodePageCharacters) {
  make_file("Caf\xc3\xa9.txt");
  make_file("Cafe2.txt");
  EXPECT_EQ(list_matching(".", "CAF?.*", utf8_charset()).names,
            std::vector<std::string>{"Caf\xc3\xa9.txt"});
}

TEST_F(DosNamesTest, ListingLeavesOutHiddenNamesDirectoriesAndDevices) {
  make_file("b.txt");
  make_file("A.TXT");
  make_file(".hidden.txt");
  make_file("other.doc");
  make_dir("sub.txt");
  ASSERT_EQ(::mkfifo((root_ + "/fifo.txt").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("b.txt", (root_ + "/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (root_ + "/dangling.txt").c_str()), 0);
  ASSERT_EQ(::symlink("sub.txt", (root_ + "/dirlink.txt").c_str()), 0);
  const MatchList list = list_matching(".", "*.TXT");
  EXPECT_EQ(list.error, 0);
  EXPECT_EQ(list.names, (std::vector<std::string>{"A.TXT", "b.txt", "link.txt"}));
  // The patterns that take every name still leave out what no pattern takes.
  for (const char* every : {"*.*", "*"}) {
    EXPECT_EQ(list_matching(root_, every).names,
              (std::vector<std::string>{"A.TXT", "b.txt", "link.txt", "other.doc"}))
        << every;
  }
  EXPECT_TRUE(list_matching(".", "none.*").names.empty());
  EXPECT_EQ(list_matching("missing", "*.*").error, 76);
  EXPECT_EQ(list_matching("b.txt", "*.*").error, 76);
}

TEST(DosPathSplit, CutsAfterTheLastSeparatorOrColon) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  } cases[] = {
      {"install.bat", "", "install.bat"},
      {"C:\\x\\*.*", "C:\\x\\", "*.*"},
      {"d:*.bak", "d:", "*.bak"},
      {"a/b\\c", "a/b\\", "c"},
      {"C:\\", "C:\\", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const DosPathSplit s = split_dos_path(c.path);
    EXPECT_EQ(s.directory, c.directory) << c.path;
    EXPECT_EQ(s.name, c.name) << c.path;
  }
}

TEST(DosUpper, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(dos_upper("install.BAT \x82z{"), "INSTALL.BAT \x82Z{");
  EXPECT_TRUE(has_wildcards("a*"));
  EXPECT_TRUE(has_wildcards("a?"));
  EXPECT_FALSE(has_wildcards("a.b"));
}

}  // namespace
}  // namespace host
