/*
 * Builds small compiled terminfo entries in a scratch folder and checks whether
 * terminal_has_dec_graphics finds the line-drawing characters in them. An entry is laid out as
 * header, names, booleans, numbers, string offsets and string table, and a wrong size in one part
 * would shift the parts after it. A separate test checks the list of folders to search, with the
 * environment passed in as a lookup function.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "host/terminfo.h"
#include "tests/unit/support/scratch_dir.h"

namespace {

using testing_support::ScratchDir;

// Low byte first, as the format wants it: 0432 is 11Ah and is stored as 1A 01. A value of -1
// becomes FF FF, the mark of an absent string.
void put_short(std::string& out, int value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// A compiled entry with one number and, when `acsc` is given, that capability alone.
std::string compiled_entry(int magic, const char* acsc) {
  // Offset 146, the last of these 147, belongs to acsc.
  constexpr int kStrings = 147;
  const std::string names = "t|test terminal";
  const std::string table = acsc ? std::string(acsc) + '\0' : std::string();
  std::string out;
  // The header is six shorts: magic, size of the names with their NUL, then the counts of
  // booleans, numbers and string offsets, and the size of the string table.
  for (int value : {magic, static_cast<int>(names.size() + 1), 1, 1, kStrings,
                    static_cast<int>(table.size())}) {
    put_short(out, value);
  }
  out += names + '\0';
  out.push_back('\1');                   // one boolean
  // 12 header bytes, 16 of names and 1 boolean make 29, so one byte of padding is added here.
  if (out.size() % 2 != 0) out += '\0';  // numbers start on an even byte
  out.append(magic == 01036 ? 4 : 2, '\x50');
  // Offset 0 is the start of the string table, where acsc is the sole string.
  for (int i = 0; i < kStrings; ++i) put_short(out, i == 146 && acsc ? 0 : -1);
  return out + table;
}

class TerminfoTest : public ScratchDir {};

TEST_F(TerminfoTest, TheEntrysAcscDecidesWhetherTheDecLinesAreThere) {
  constexpr const char* kXtermAcsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  const std::string full = compiled_entry(0432, kXtermAcsc);
  // An entry's folder is the first letter of its name or that letter's code in hexadecimal, 77 for
  // w. The cut entry lacks its last 10 bytes, so its table is shorter than the header says.
  const std::map<std::string, std::string> entries = {
      {"v/vt", full},
      {"77/wide", compiled_entry(01036, kXtermAcsc)},  // hexadecimal folder, 32-bit numbers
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
  struct Case {
    std::string term;
    bool dec;
  } cases[] = {
      {"vt", true},        {"wide", true},     {"noacs", false}, {"other", false},   {"cut", false},
      {"badmagic", false}, {"missing", false}, {"", false},      {"../v/vt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::terminal_has_dec_graphics(c.term, here), c.dec) << c.term;
  }
  // The first folder that holds the entry decides, as the terminal library reads it.
  std::filesystem::create_directories("first/v");
  write("first/v/vt", compiled_entry(0432, nullptr));
  // The entry in "first" has no acsc and settles the answer, although "." holds a fuller one; a
  // folder that does not exist is passed over.
  EXPECT_FALSE(host::terminal_has_dec_graphics("vt", {"missing-folder", "first", "."}));
  EXPECT_TRUE(host::terminal_has_dec_graphics("vt", {"missing-folder", "."}));
}

TEST(TerminfoDirectories, InTheOrderTheTerminalLibrarySearchesThem) {
  const std::map<std::string, std::string> env = {
      {"TERMINFO", "/t"}, {"HOME", "/h"}, {"TERMINFO_DIRS", "/a::/b"}};
  const host::EnvLookup lookup = [&env](const std::string& name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  // The empty item between the two colons of TERMINFO_DIRS stands for the system's folders. They
  // are also searched last, so the expected list holds them twice.
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  std::vector<std::string> expected = {"/t", "/h/.terminfo", "/a"};
  expected.insert(expected.end(), system.begin(), system.end());
  expected.push_back("/b");
  expected.insert(expected.end(), system.begin(), system.end());
  EXPECT_EQ(host::terminfo_directories(lookup), expected);
}

}  // namespace
