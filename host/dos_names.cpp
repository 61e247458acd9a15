/*
 * Turns a DOS-style path into a host path by walking it part by part from a base: the current
 * directory, the root, or a drive's directory taken from the environment. Each part is looked up
 * on disk, so the spelling found there replaces the one given, and the path built so far is the
 * directory searched for the next part. A separate group of functions lists a directory and
 * filters its names through a glob matcher. Nothing is cached between calls, so a result describes
 * the disk and environment only as they were when it was made.
 */
#include "host/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "host/error_codes.h"

namespace host {
namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// A drive's directory without trailing slashes, so joins give one separator ("/" stays).
std::string without_trailing_slashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::vector<std::string> split_parts(std::string_view rest) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : rest) {
    if (is_separator(c)) {
      if (!part.empty()) parts.push_back(std::move(part));
      // A moved-from string has an unspecified value, so it must be cleared before the next part
      // is collected.
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

bool entry_exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as an entry and keeps
  // its spelling on disk.
  return ::lstat(path.c_str(), &st) == 0;
}

// "." and ".." name what they always name; everything else is looked up.
std::string spelling_on_disk(const std::string& dir, const std::string& part) {
  if (part == "." || part == "..") return part;
  return find_entry(dir, part).value_or(part);
}

// Checks that a middle part leads somewhere; a part that the host cannot even stat for
// another reason (no search permission) is left to the operation's own call to report.
int middle_part_error(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means that an earlier component is not a directory, which gives the same code as a
    // missing one.
    return (errno == ENOENT || errno == ENOTDIR) ? dos_error::kPathNotFound : 0;
  }
  return S_ISDIR(st.st_mode) ? 0 : dos_error::kPathNotFound;
}

// A glob over bytes ignoring ASCII case: "*" any run, "?" one byte; backtracks to the
// last star only, which is enough for a glob.
bool glob_match(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  // The star is the pattern index of the last "*", and resume is where the name text after its run
  // is currently tried. For "*ab" against "aab", "a" matches at 0 but "b" fails at 1, so resume
  // becomes 1 and "ab" then matches to the end.
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || ascii_lower(pattern[p]) == ascii_lower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      // The last star swallows one more byte and the pattern after it starts over; resume only
      // grows, so the loop ends.
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

EnvLookup process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::string> drive_directory(char letter, const EnvLookup& env) {
  if (!is_ascii_letter(letter)) return std::nullopt;
  const std::string upper = dos_upper(std::string(1, letter));
  std::optional<std::string> dir = env("GAZETIK_DRIVE_" + upper);
  // An empty GAZETIK_DRIVE_C counts as unset, so it falls back to HOME too.
  if ((!dir || dir->empty()) && upper == "C") dir = env("HOME");
  if (!dir || dir->empty()) return std::nullopt;
  return without_trailing_slashes(std::move(*dir));
}

ResolvedPath resolve_dos_path(std::string_view dos_path, const EnvLookup& env) {
  ResolvedPath result;
  std::string current = ".";
  std::string_view rest = dos_path.substr(0, dos_path.find('\0'));  // ASCIIZ, as the host reads it
  if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':') {
    std::optional<std::string> dir = drive_directory(rest[0], env);
    if (!dir) {
      result.error = dos_error::kDeviceUnavailable;
      return result;
    }
    current = *dir;
    // A separator after the colon is dropped later as an empty part, so "C:X" and "C:\X" both
    // start at the drive's directory.
    rest.remove_prefix(2);
  } else if (!rest.empty() && is_separator(rest[0])) {
    current = "/";
  }
  const std::vector<std::string> parts = split_parts(rest);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // After an error the remaining parts are joined as given, without touching the disk, so
    // host_path is still complete enough for a message.
    const std::string entry = result.error ? parts[i] : spelling_on_disk(current, parts[i]);
    current = join_host_path(current, entry);
    // The first error is kept; later parts cannot overwrite it.
    if (!result.error) result.error = middle_part_error(current);
  }
  if (parts.empty()) {
    result.host_path = current;
    result.parent = current;
  } else {
    result.parent = current;
    result.name = result.error ? parts.back() : spelling_on_disk(current, parts.back());
    result.host_path = join_host_path(current, result.name);
  }
  if (!result.error) {
    struct stat st;
    result.exists = ::lstat(result.host_path.c_str(), &st) == 0;
    // For a dangling link lstat succeeds and stat fails, which leaves exists true and is_directory
    // false.
    result.is_directory = ::stat(result.host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return result;
}

std::optional<std::string> find_entry(const std::string& dir, std::string_view name) {
  const std::string exact(name);
  // An exact match wins before the scan, so with both "a.txt" and "A.TXT" present each name finds
  // its own file.
  if (entry_exists(join_host_path(dir, exact))) return exact;
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.empty() ? "." : dir.c_str()),
                                             ::closedir);
  if (!handle) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string_view candidate(entry->d_name);
    // Keeping the smallest candidate makes the choice independent of readdir's order, which is
    // unspecified; of "Ab" and "aB", a lookup of "AB" gives "Ab".
    if (same_ignoring_case(candidate, name) && (!best || candidate < *best)) {
      best = std::string(candidate);
    }
  }
  return best;
}

DosPathSplit split_dos_path(std::string_view dos_path) {
  const std::size_t cut = dos_path.find_last_of(":\\/");
  if (cut == std::string_view::npos) return {"", std::string(dos_path)};
  // The separator stays with the directory, so "C:\DIR\X" gives "C:\DIR\" and "X", and "C:X" gives
  // "C:" and "X".
  return {std::string(dos_path.substr(0, cut + 1)), std::string(dos_path.substr(cut + 1))};
}

std::string dos_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool has_wildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
  if (glob_match(pattern, name)) return true;
  // The second try lets "README.*" match "README", which has no dot for the first try to find.
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         glob_match(pattern.substr(0, pattern.size() - 2), name);
}

MatchList list_matching(const std::string& dir, std::string_view pattern) {
  MatchList result;
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.empty() ? "." : dir.c_str()),
                                             ::closedir);
  if (!handle) {
    result.error = dos_error_from_errno(errno, MissingPart::kMiddle);
    return result;
  }
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string name(entry->d_name);
    if (name.empty() || name[0] == '.' || !dos_wildcard_match(pattern, name)) continue;
    // The name is joined to the directory first because stat would otherwise look in the current
    // directory.
    if (is_regular_file(join_host_path(dir, name))) result.names.push_back(name);
  }
  std::sort(result.names.begin(), result.names.end());
  return result;
}

std::string join_host_path(const std::string& dir, std::string_view name) {
  // With "." as the directory the prefix is dropped, and an empty name then gives "." so that the
  // result is never an empty path.
  if (dir.empty() || dir == ".") return name.empty() ? std::string(".") : std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

}  // namespace host
