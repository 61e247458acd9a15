/*
 * Checks how the source and destination of a COPY are turned into host files, on a real folder
 * with regular, hidden and special entries. select_sources gives a folder and the names in it,
 * resolve_destination a folder or one file path, and both report failure through an error number.
 * Drive letters are looked up in the environment that the fixture fills through vars_ and passes
 * as env(). Names match without regard to letter case, but paths come back as spelled on the disk.
 */
#include <sys/socket.h>
#include <sys/un.h>

#include "interpreter/copy_selection.h"
#include "tests/unit/support/scratch_dir.h"

namespace interpreter {
namespace {

using testing_support::ScratchDir;

using Names = std::vector<std::string>;

// A distribution folder with every kind of entry that a pattern may meet.
class CopySelectionTest : public ScratchDir {
 protected:
  // The base SetUp has to run first, since the relative names below are made in its scratch
  // folder.
  void SetUp() override {
    ScratchDir::SetUp();
    make_dir("dist");
    for (const char* name : {"dist/GAZETIK", "dist/install.BAT", "dist/README.DOC", "dist/b.doc",
                             "dist/.hidden", "dist/.hidden.doc", "dist/a|b"}) {
      write(name, "x");
    }
    make_dir("dist/sub.doc");
    ASSERT_EQ(::mkfifo("dist/fifo.doc", 0666), 0);
    // A link's target is read from the link's own folder, so this one reaches dist/README.DOC and
    // counts as a regular file; the next one leads nowhere.
    ASSERT_EQ(::symlink("README.DOC", "dist/link.doc"), 0);
    ASSERT_EQ(::symlink("nowhere", "dist/dangling.doc"), 0);
    make_socket("dist/socket.doc");
    make_dir("drive_d");
    make_dir("drive_d/Target");
    // D: is the one drive set here. E: stays unset, which the tests use for error 68.
    vars_["GAZETIK_DRIVE_D"] = root_ + "/drive_d";
  }
  static void make_socket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // copy adds no NUL, so one byte is held back and the zeroed address supplies it.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // bind is what makes the socket's entry in the folder, and closing the descriptor does not
    // remove it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
};

TEST_F(CopySelectionTest, SourcesAreRegularFilesThatAreNotHidden) {
  // Error 53 means the folder was found but no file in it fits, 76 that the folder is missing or
  // is a file, 68 that the drive is not set, and 64 that the name holds a NUL. *.* also takes
  // GAZETIK, which has no dot. Names come in byte order, capitals before small letters. A bare
  // folder name selects as *.* does, with a backslash added to the shown folder.
  struct Case {
    std::string source;
    Names names;
    bool several;
    int error;
    std::string shown_directory;
  } cases[] = {
      {"dist\\*.*",
       {"GAZETIK", "README.DOC", "a|b", "b.doc", "install.BAT", "link.doc"},
       true,
       0,
       "dist\\"},
      {"DIST/*.DOC", {"README.DOC", "b.doc", "link.doc"}, true, 0, "DIST/"},
      {"dist\\?.doc", {"b.doc"}, true, 0, "dist\\"},
      {"dist\\*.xyz", {}, true, 53, "dist\\"},
      {"dist\\",
       {"GAZETIK", "README.DOC", "a|b", "b.doc", "install.BAT", "link.doc"},
       true,
       0,
       "dist\\"},
      {"Dist",
       {"GAZETIK", "README.DOC", "a|b", "b.doc", "install.BAT", "link.doc"},
       true,
       0,
       "Dist\\"},
      // A plain name: one file whatever its letter case, never a hidden or special one.
      {"dist\\INSTALL.BAT", {"install.BAT"}, false, 0, "dist\\"},
      {"dist\\a|b", {"a|b"}, false, 0, "dist\\"},
      {"dist\\.hidden", {}, false, 53, "dist\\"},
      {"dist\\fifo.doc", {}, false, 53, "dist\\"},
      {"dist\\socket.doc", {}, false, 53, "dist\\"},
      {"dist\\dangling.doc", {}, false, 53, "dist\\"},
      {"dist\\missing", {}, false, 53, "dist\\"},
      {"nodir\\*.*", {}, false, 76, "nodir\\"},
      {"dist\\GAZETIK\\*.*", {}, false, 76, "dist\\GAZETIK\\"},
      {"D:*.*", {}, true, 53, "D:"},
      {"E:*.*", {}, false, 68, "E:"},
      {std::string("dist\\GAZETIK\0x", 14), {}, false, 64, ""},
  };
  for (const Case& c : cases) {
    const SourceSelection s = select_sources(c.source, env());
    EXPECT_EQ(s.names, c.names) << c.source;
    EXPECT_EQ(s.error, c.error) << c.source;
    // With the other errors no selection was reached, so whether it would have been several files
    // is not compared.
    if (c.error == 0 || c.error == 53) {
      EXPECT_EQ(s.several, c.several) << c.source;
    }
    EXPECT_EQ(s.shown_directory, c.shown_directory) << c.source;
  }
}

TEST_F(CopySelectionTest, SourcesResolveOnDrives) {
  write("drive_d/Target/one.txt", "1");
  const SourceSelection s = select_sources("d:\\TARGET\\*.TXT", env());
  EXPECT_EQ(s.error, 0);
  // The typed TARGET comes back as Target, the spelling on the disk, which a case-sensitive file
  // system needs.
  EXPECT_EQ(s.directory, root_ + "/drive_d/Target");
  EXPECT_EQ(s.names, Names{"one.txt"});
}

// An existing file is given by its name on the disk, so EXISTS.TXT becomes exists.txt, while a new
// file keeps the letters typed. An empty destination is the current folder, and a pattern is
// refused with 64.
TEST_F(CopySelectionTest, DestinationIsADirectoryOrOneNewFileName) {
  write("drive_d/Target/exists.txt", "x");
  struct Case {
    std::string destination;
    bool several;
    int error;
    bool into_directory;
    std::string host_path;
  } cases[] = {
      {"D:\\target", true, 0, true, root_ + "/drive_d/Target"},
      {"d:TARGET\\", true, 0, true, root_ + "/drive_d/Target"},
      {"D:", true, 0, true, root_ + "/drive_d"},
      {"", true, 0, true, "."},
      {"D:\\target\\New.Txt", false, 0, false, root_ + "/drive_d/Target/New.Txt"},
      {"D:\\target\\EXISTS.TXT", false, 0, false, root_ + "/drive_d/Target/exists.txt"},
      // Several files need a directory; so does a name ending in a separator.
      {"D:\\target\\New.Txt", true, 76, false, ""},
      {"D:\\target\\exists.txt", true, 76, false, ""},
      {"D:\\gazetik\\", false, 76, false, ""},
      {"D:\\no\\such", false, 76, false, ""},
      {"D:\\target\\exists.txt\\x", false, 76, false, ""},
      {"C:\\t&echo", true, 76, false, ""},
      {"E:\\x", false, 68, false, ""},
      {"D:\\target\\*.bak", false, 64, false, ""},
      {std::string("D:\\x\0y", 6), false, 64, false, ""},
  };
  // C: must be set before the loop calls env(), so that "C:\\t&echo" fails for its missing folder
  // with 76 and not for its drive with 68.
  vars_["GAZETIK_DRIVE_C"] = root_;
  for (const Case& c : cases) {
    const DestinationTarget t = resolve_destination(c.destination, c.several, env());
    EXPECT_EQ(t.error, c.error) << c.destination;
    EXPECT_EQ(t.into_directory, c.into_directory) << c.destination;
    // A failed destination has no path worth comparing.
    if (c.error == 0) {
      EXPECT_EQ(t.host_path, c.host_path) << c.destination;
    }
  }
}

}  // namespace
}  // namespace interpreter
