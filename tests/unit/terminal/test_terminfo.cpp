#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "terminal/terminfo.h"
#include "tests/unit/support/scratch_dir.h"

namespace {

using testing_support::ScratchDir;

void put_short(std::string& out, int value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// A compiled entry with one number, the booleans up to bce (set when `bce`) and, when `acsc`
// is given, that capability alone.
std::string compiled_entry(int magic, const char* acsc, bool bce = false) {
  constexpr int kStrings = 147;
  const std::string names = "t|test terminal";
  const std::string table = acsc ? std::string(acsc) + '\0' : std::string();
  std::string out;
  constexpr int kBooleans = 29;  // bce is the 29th
  for (int value : {magic, static_cast<int>(names.size() + 1), kBooleans, 1, kStrings,
                    static_cast<int>(table.size())}) {
    put_short(out, value);
  }
  out += names + '\0';
  out.append(kBooleans - 1, '\1');
  out.push_back(bce ? '\1' : '\0');
  if (out.size() % 2 != 0) out += '\0';  // numbers start on an even byte
  out.append(magic == 01036 ? 4 : 2, '\x50');
  for (int i = 0; i < kStrings; ++i) put_short(out, i == 146 && acsc ? 0 : -1);
  return out + table;
}

class TerminfoTest : public ScratchDir {};

TEST_F(TerminfoTest, TheEntryTellsTheDecLinesAndBackColourErase) {
  constexpr const char* kXtermAcsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  const std::string full = compiled_entry(0432, kXtermAcsc);
  const std::map<std::string, std::string> entries = {
      {"v/vt", full},
      {"b/bce", compiled_entry(0432, kXtermAcsc, true)},
      {"77/wide", compiled_entry(01036, nullptr, true)},  // hexadecimal folder, 32-bit numbers
      {"n/noacs", compiled_entry(0432, nullptr)},
      {"o/other", compiled_entry(0432, "q\xc4x\xb3")},  // lines sent as other bytes
      {"c/cut", full.substr(0, full.size() - 10)},
      {"b/badmagic", compiled_entry(0x1234, kXtermAcsc)},
  };
  for (const auto& [path, bytes] : entries) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write(path, bytes);
  }
  const std::vector<std::string> here = {"."};
  // No entry at all keeps bce, which nearly every terminal has; a damaged one says neither.
  struct Case {
    std::string term;
    bool dec, bce;
  } cases[] = {
      {"vt", true, false},        {"bce", true, true},      {"wide", false, true},
      {"noacs", false, false},    {"other", false, false},  {"cut", false, false},
      {"badmagic", false, false}, {"missing", false, true}, {"", false, true},
      {"../v/vt", false, true},
  };
  for (const Case& c : cases) {
    const host::TerminalFacts facts = host::terminal_facts(c.term, here);
    EXPECT_EQ(facts.dec_graphics, c.dec) << c.term;
    EXPECT_EQ(facts.back_colour_erase, c.bce) << c.term;
  }
  // The first folder that holds the entry decides, as the terminal library reads it.
  std::filesystem::create_directories("first/v");
  write("first/v/vt", compiled_entry(0432, nullptr, true));
  EXPECT_FALSE(host::terminal_facts("vt", {"missing-folder", "first", "."}).dec_graphics);
  EXPECT_TRUE(host::terminal_facts("vt", {"missing-folder", "first", "."}).back_colour_erase);
  EXPECT_TRUE(host::terminal_facts("vt", {"missing-folder", "."}).dec_graphics);
}

TEST(TerminfoDirectories, InTheOrderTheTerminalLibrarySearchesThem) {
  const std::map<std::string, std::string> env = {
      {"TERMINFO", "/t"}, {"HOME", "/h"}, {"TERMINFO_DIRS", "/a::/b"}};
  const host::EnvLookup lookup = [&env](const std::string& name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  std::vector<std::string> expected = {"/t", "/h/.terminfo", "/a"};
  expected.insert(expected.end(), system.begin(), system.end());
  expected.push_back("/b");
  expected.insert(expected.end(), system.begin(), system.end());
  EXPECT_EQ(host::terminfo_directories(lookup), expected);
}

}  // namespace

// The system's own entries, as the terminal library compiled them: GNU screen's lacks bce.
TEST(TerminfoSystemEntries, ScreenLacksBackColourEraseAndXtermHasIt) {
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  if (!std::filesystem::exists("/lib/terminfo/s/screen") &&
      !std::filesystem::exists("/usr/share/terminfo/s/screen")) {
    GTEST_SKIP() << "no terminfo entry for screen";
  }
  EXPECT_FALSE(host::terminal_facts("screen", system).back_colour_erase);
  EXPECT_TRUE(host::terminal_facts("screen", system).dec_graphics);
  EXPECT_TRUE(host::terminal_facts("xterm", system).back_colour_erase);
}
