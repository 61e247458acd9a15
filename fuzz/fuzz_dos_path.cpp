// DOS names on the host: resolve_dos_path over drives C and D (temporary directories with
// names of mixed case; E and the rest unset), split_dos_path, dos_wildcard_match and
// list_matching.
//
// Input: the first byte is the length of a first text, the rest a second one. Each is
// resolved and split; the first is matched as a pattern against the second and against the
// names of the drives' directories. Checked: an error is 0, 68 or 76, or 64 exactly when a
// part is longer than a host name may be (255 bytes in UTF-8, the set the paths are resolved
// in); a path on drive C or D lies in that drive's directory and other drives are invalid;
// the result does not depend on the letter case of the path; a split puts the path back
// together; a match ignores letter case and agrees with a plain dynamic-programming matcher
// over code page characters.
//
// Every lookup stays in the folders the target made: it works in drive C's directory, a path
// that starts at the root is taken on drive C, and one whose ".." climbs above where it starts
// is not resolved.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/dos_names.h"
#include "fuzz/terminal_model.h"

namespace {

using fuzzing::require;

struct Drives {
  std::string c;
  std::string d;
};

Drives& drives() {
  static Drives paths;
  return paths;
}

// The folder that holds both drives, removed again when the fuzzer exits.
std::string& drives_base() {
  static std::string base;
  return base;
}

void remove_drives() {
  std::error_code ignored;
  std::filesystem::remove_all(drives_base(), ignored);
}

void make_file(const std::string& path) {
  if (std::FILE* file = std::fopen(path.c_str(), "w")) std::fclose(file);
}

// Drive C holds two names that differ in case only, so that which one wins is seen; the
// rest of the tree has one spelling of each name.
void make_drives() {
  char base[] = "/tmp/gazetik-fuzz-XXXXXX";
  if (!::mkdtemp(base)) std::abort();
  drives_base() = base;
  std::atexit(remove_drives);
  Drives& d = drives();
  d.c = std::string(base) + "/c";
  d.d = std::string(base) + "/d";
  for (const std::string& dir :
       {d.c, d.c + "/Sub", d.c + "/Sub/Deep", d.c + "/GAZETIK", d.d, d.d + "/docs"}) {
    ::mkdir(dir.c_str(), 0700);
  }
  for (const std::string& file :
       {d.c + "/Readme.TXT", d.c + "/readme.txt", d.c + "/.hidden", d.c + "/Sub/Deep/File.Bat",
        d.c + "/Sub/INSTALL.BAT", d.c + "/GAZETIK/GAZETIK.DOC", d.d + "/Towncry.bbs",
        d.d + "/docs/a.b.c", d.d + "/noext"}) {
    make_file(file);
  }
  ::mkfifo((d.d + "/fifo").c_str(), 0600);
  [[maybe_unused]] const int linked = ::symlink("Towncry.bbs", (d.d + "/Link.BBS").c_str());
  if (::chdir(d.c.c_str()) != 0) std::abort();  // relative paths resolve in drive C
}

std::optional<std::string> environment(const std::string& name) {
  if (name == "GAZETIK_DRIVE_C") return drives().c;
  if (name == "GAZETIK_DRIVE_D") return drives().d + "/";
  return std::nullopt;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string dos_lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = lower(c);
  return result;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return dos_lower(a) == dos_lower(b);
}

bool lies_in(const std::string& path, const std::string& dir) {
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         path[dir.size()] == '/');
}

// The spelling that a part should get in `dir`: its own when that exists, else the first
// entry in byte order that differs from it in letter case only, else its own.
std::string reference_spelling(const std::string& dir, const std::string& part) {
  std::vector<std::string> matches;
  if (DIR* handle = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(handle)) {
      if (same_ignoring_case(entry->d_name, part)) matches.emplace_back(entry->d_name);
    }
    ::closedir(handle);
  }
  if (matches.empty() || std::find(matches.begin(), matches.end(), part) != matches.end()) {
    return part;
  }
  return *std::min_element(matches.begin(), matches.end());
}

bool names_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
}

// The last part of a path: after the drive and the last separator, trailing ones ignored.
std::string last_part(std::string_view path) {
  if (names_drive(path)) path.remove_prefix(2);
  const std::size_t end = path.find_last_not_of("\\/");
  if (end == std::string_view::npos) return {};
  path = path.substr(0, end + 1);
  const std::size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// The parts of a path after its drive, empty ones left out.
std::vector<std::string> parts_of(std::string_view path) {
  if (names_drive(path)) path.remove_prefix(2);
  std::vector<std::string> parts(1);
  for (const char c : path) {
    if (!is_separator(c)) {
      parts.back().push_back(c);
    } else if (!parts.back().empty()) {
      parts.emplace_back();
    }
  }
  if (parts.back().empty()) parts.pop_back();
  return parts;
}

// No ".." climbs above the directory that the path starts in.
bool stays_below_its_start(std::string_view path) {
  int depth = 0;
  for (const std::string& part : parts_of(path)) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != ".") {
      ++depth;
    }
  }
  return true;
}

// A part longer than a host name may be, in the host's set.
bool holds_overlong_part(std::string_view path) {
  for (const std::string& part : parts_of(path)) {
    if (host::utf8_charset().to_host(part).size() > 255) return true;
  }
  return false;
}

bool names_valid_drive(std::string_view path) {
  return !names_drive(path) || lower(path[0]) == 'c' || lower(path[0]) == 'd';
}

void check_resolve(std::string_view given, const host::EnvLookup& env) {
  // Inside the target's own folders only.
  const std::string path =
      !given.empty() && is_separator(given[0]) ? "C:" + std::string(given) : std::string(given);
  if (!stays_below_its_start(path)) return;
  const host::Charset& utf8 = host::utf8_charset();
  const host::ResolvedPath result = host::resolve_dos_path(path, env, utf8);
  // A byte that no name may hold refuses the whole path, before anything is looked up; so
  // does a part too long for a host name, on a drive that exists.
  const bool unstorable = path.find_first_of(std::string_view("\0\n\r\x1a", 4)) != path.npos;
  const bool bad_name = unstorable || (names_valid_drive(path) && holds_overlong_part(path));
  require((result.error == 64) == bad_name, "a bad name not refused, or a good one refused");
  if (bad_name) return;
  require(result.error == 0 || result.error == 68 || result.error == 76, "an unexpected error");
  if (names_drive(path)) {
    const char letter = lower(path[0]);
    if (letter == 'c' || letter == 'd') {
      require(result.error != 68, "a set drive taken as invalid");
      require(lies_in(result.host_path, letter == 'c' ? drives().c : drives().d),
              "a path on a drive outside the drive's directory");
    } else {
      require(result.error == 68, "an unset drive taken as valid");
    }
  }
  if (result.error == 68) return;
  require(
      result.host_path == host::join_host_path(result.parent, result.name) || result.name.empty(),
      "host path is not parent and name");
  const std::string part = last_part(path);
  if (result.error == 0 && !part.empty() && part != "." && part != "..") {
    require(result.name == reference_spelling(result.parent, utf8.to_host(part)),
            "the final part spelt otherwise than on disk");
  }
  // The same path in upper and in lower case names the same thing.
  for (const std::string& other : {host::dos_upper(path), dos_lower(path)}) {
    const host::ResolvedPath again = host::resolve_dos_path(other, env, utf8);
    require(again.error == result.error, "the error depends on letter case");
    require(again.exists == result.exists && again.is_directory == result.is_directory,
            "what a path names depends on its letter case");
    require(same_ignoring_case(again.host_path, result.host_path),
            "the host path depends on letter case");
  }
}

void check_split(std::string_view path) {
  const host::DosPathSplit split = host::split_dos_path(path);
  require(split.directory + split.name == path, "a split that loses bytes");
  require(split.name.find_first_of(":\\/") == std::string::npos, "a name holding a separator");
  require(split.directory.empty() ||
              std::string_view(":\\/").find(split.directory.back()) != std::string_view::npos,
          "a directory part that does not end in a separator");
}

using Characters = std::vector<std::string>;

// Whether `pattern` matches all of `name`, both as code page characters: a table over
// prefixes, ignoring ASCII case.
bool glob_reference(const Characters& pattern, const Characters& name) {
  std::vector<bool> row(name.size() + 1, false);
  row[0] = true;
  for (const std::string& p : pattern) {
    std::vector<bool> next(name.size() + 1, false);
    if (p == "*") {
      bool any = false;
      for (std::size_t n = 0; n <= name.size(); ++n) next[n] = any = any || row[n];
    } else {
      for (std::size_t n = 1; n <= name.size(); ++n) {
        next[n] = row[n - 1] && (p == "?" || same_ignoring_case(p, name[n - 1]));
      }
    }
    row = std::move(next);
  }
  return row[name.size()];
}

bool wildcard_reference(std::string_view pattern_text, std::string_view name_text) {
  const host::Charset& utf8 = host::utf8_charset();
  Characters pattern = utf8.cp437_characters(pattern_text);
  const Characters name = utf8.cp437_characters(name_text);
  if (glob_reference(pattern, name)) return true;
  const std::size_t size = pattern.size();
  if (size < 2 || pattern[size - 2] != "." || pattern[size - 1] != "*") return false;
  pattern.resize(size - 2);
  return glob_reference(pattern, name);
}

void check_match(std::string_view pattern, std::string_view name) {
  const host::Charset& utf8 = host::utf8_charset();
  const bool match = host::dos_wildcard_match(pattern, name, utf8);
  require(match == wildcard_reference(pattern, name), "a match the reference does not make");
  require(match == host::dos_wildcard_match(pattern, host::dos_upper(name), utf8) &&
              match == host::dos_wildcard_match(host::dos_upper(pattern), dos_lower(name), utf8),
          "a match that depends on letter case");
  require(host::dos_wildcard_match("*.*", name, utf8), "*.* misses a name");
}

void check_listing(const std::string& dir, std::string_view pattern) {
  const host::Charset& utf8 = host::utf8_charset();
  const host::MatchList list = host::list_matching(dir, pattern, utf8);
  require(list.error == 0, "a drive directory that cannot be listed");
  for (std::size_t i = 0; i < list.names.size(); ++i) {
    const std::string& name = list.names[i];
    require(!name.empty() && name[0] != '.', "a hidden name listed");
    require(host::dos_wildcard_match(utf8.to_host(pattern), name, utf8),
            "a listed name that does not match");
    struct stat st;
    require(::stat(host::join_host_path(dir, name).c_str(), &st) == 0 && S_ISREG(st.st_mode),
            "a listed name that is no regular file");
    require(i == 0 || list.names[i - 1] < name, "a listing out of order");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_drives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view first = rest.substr(0, data[0]);
  const std::string_view second = rest.substr(first.size());
  const host::EnvLookup env = environment;
  for (const std::string_view text : {first, second}) {
    check_resolve(text, env);
    check_split(text);
  }
  if (first.size() <= 64 && second.size() <= 64) check_match(first, second);
  if (first.size() <= 64) {
    check_listing(drives().c, first);
    check_listing(drives().d, first);
  }
  return 0;
}
