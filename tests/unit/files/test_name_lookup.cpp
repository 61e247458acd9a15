#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "files/dos_names.h"
#include "files/name_lookup.h"
#include "tests/unit/support/scratch_dir.h"

namespace host {
namespace {

class NameLookupTest : public testing_support::ScratchDir {};

// The one-off lookup and the index read once answer alike, including for ambiguity.
TEST_F(NameLookupTest, NoneExactFoldedOrAmbiguous) {
  for (const char* name : {"readme.doc", "Both", "BOTH", "exact", "Twin", "tWIN", "twin"}) {
    write(name, "x");
  }
  struct Case {
    const char* name;
    NameMatch match;
    const char* entry;
  } cases[] = {
      {"README.DOC", NameMatch::folded, "readme.doc"},
      {"readme.doc", NameMatch::exact, "readme.doc"},
      {"EXACT", NameMatch::folded, "exact"},
      {"GAZETIK", NameMatch::none, ""},
      // Several entries: reading takes the exact spelling, else the first in byte order.
      {"both", NameMatch::ambiguous, "BOTH"},
      {"Both", NameMatch::ambiguous, "Both"},
      {"twin", NameMatch::ambiguous, "twin"},
      {"TWIN", NameMatch::ambiguous, "Twin"},
      {".", NameMatch::none, ""},
  };
  const DirectoryNames index(".");
  for (const Case& c : cases) {
    for (const EntryLookup& found : {look_up_entry(".", c.name), index.find(c.name)}) {
      EXPECT_EQ(found.match, c.match) << c.name;
      EXPECT_EQ(found.entry, c.entry) << c.name;
    }
  }
  EXPECT_EQ(look_up_entry("missing", "X").match, NameMatch::none);
  EXPECT_EQ(DirectoryNames("missing").find("X").match, NameMatch::none);
}

TEST_F(NameLookupTest, TheIndexLearnsNamesAddedToTheDirectory) {
  DirectoryNames index(".");
  index.add("gazetiK");
  EXPECT_EQ(index.find("GAZETIK").match, NameMatch::folded);
  index.add("gazetiK");  // the same name again is no second entry
  EXPECT_EQ(index.find("GAZETIK").match, NameMatch::folded);
  index.add("GAZETIK");
  const EntryLookup found = index.find("gazetik");
  EXPECT_EQ(found.match, NameMatch::ambiguous);
  EXPECT_EQ(found.entry, "GAZETIK");
}

TEST(NameRules, HiddenNamesAndFolding) {
  EXPECT_TRUE(is_hidden_name(".profile"));
  EXPECT_TRUE(is_hidden_name("."));
  EXPECT_FALSE(is_hidden_name("a.b"));
  EXPECT_FALSE(is_hidden_name(""));
  EXPECT_EQ(folded_name("INSTALL.Bat\x82Z"), "install.bat\x82z");
}

// Writing through a name that any part of matches twice must refuse; reading still resolves.
TEST_F(NameLookupTest, ResolvedPathsSayWhenAPartIsAmbiguous) {
  make_dir("SUB");
  make_dir("sub");
  write("SUB/file", "x");
  write("one", "x");
  EXPECT_TRUE(resolve_dos_path("Sub\\file", env()).ambiguous);
  EXPECT_EQ(resolve_dos_path("Sub\\file", env()).host_path, "SUB/file");
  EXPECT_TRUE(resolve_dos_path("sub", env()).ambiguous);
  EXPECT_FALSE(resolve_dos_path("ONE", env()).ambiguous);
  EXPECT_FALSE(resolve_dos_path("new", env()).ambiguous);
}

// Runs `probe` in a child process once `prepare` has set the child up, and gives back what
// the probe wrote.
std::string in_child(const std::function<bool()>& prepare,
                     const std::function<std::string()>& probe) {
  int report[2];
  if (::pipe(report) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string text = prepare() ? probe() : "could not prepare the child";
    if (::write(report[1], text.data(), text.size()) < 0) _exit(2);
    _exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed: " + text;
}

// Every file descriptor taken: RLIMIT_NOFILE lowered to the lowest free one.
std::string without_free_descriptors(const std::function<std::string()>& probe) {
  return in_child(
      [] {
        const int lowest_free = ::dup(0);
        ::close(lowest_free);
        const rlimit limit{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
      },
      probe);
}

// A user whom permissions bind: root becomes nobody, anyone else stays who they are.
std::string as_ordinary_user(const std::function<std::string()>& probe) {
  return in_child([] { return ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0); },
                  probe);
}

// A directory that may be entered but not listed keeps the name as spelled, as before.
TEST_F(NameLookupTest, ADirectoryThatMayBeEnteredButNotListedKeepsTheSpelling) {
  make_dir("closed");
  write("closed/NAME", "x", 0644);
  ASSERT_EQ(::chmod(root_.c_str(), 0711), 0);
  ASSERT_EQ(::chmod("closed", 0111), 0);
  const std::string seen = as_ordinary_user([] {
    const ResolvedPath path = resolve_dos_path("closed\\NAME", {});
    return std::to_string(look_up_entry("closed", "NAME").error) + " " +
           std::to_string(path.error) + " " + path.host_path + " " + std::to_string(path.exists);
  });
  ASSERT_EQ(::chmod("closed", 0755), 0);
  EXPECT_EQ(seen, "0 0 closed/NAME 1");
}

// A directory that exists but cannot be read (here: no descriptor left) is an error, never
// "no such name": else `C:\gazetik` beside the folder GAZETIK would be taken as a new file.
TEST_F(NameLookupTest, ADirectoryThatCannotBeReadIsAnErrorNotNoName) {
  make_dir("GAZETIK");
  write("GAZETIK/one", "x");
  vars_["HOME"] = root_;
  // Plain strings only in the child: a stream there would want more than the layer under test.
  const std::string seen = without_free_descriptors([this] {
    const DirectoryNames index(".");
    const ResolvedPath target = resolve_dos_path("C:\\gazetik", env());
    const int codes[] = {look_up_entry(".", "gazetik").error,
                         index.error(),
                         index.find("gazetik").error,
                         target.error,
                         target.is_directory,
                         resolve_dos_path("gazetik\\one", env()).error,
                         list_matching("GAZETIK", "ONE").error};
    std::string text;
    for (const int code : codes) text += (text.empty() ? "" : " ") + std::to_string(code);
    return text;
  });
  EXPECT_EQ(seen, "67 67 67 67 0 67 67");
  // With descriptors to spare the same lookups succeed.
  EXPECT_EQ(resolve_dos_path("C:\\gazetik", env()).error, 0);
  EXPECT_TRUE(resolve_dos_path("C:\\gazetik", env()).is_directory);
}

}  // namespace
}  // namespace host
