#include "files/dos_names.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "files/error_codes.h"
#include "files/name_lookup.h"
#include "text/charset.h"

namespace host {
namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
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
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// "." and ".." name what they always name; everything else is looked up. A part that
// matches several entries marks the path ambiguous; a directory that could not be read
// sets the path's error.
std::string spelling_on_disk(const std::string& dir, const std::string& part,
                             ResolvedPath& result) {
  if (part == "." || part == "..") return part;
  const EntryLookup found = look_up_entry(dir, part);
  if (found.error != 0) result.error = found.error;
  if (found.match == NameMatch::ambiguous) result.ambiguous = true;
  return found.match == NameMatch::none ? part : found.entry;
}

// Checks that a middle part leads somewhere; a part that the host cannot even stat for
// another reason (no search permission) is left to the operation's own call to report.
DosError middle_part_error(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENAMETOOLONG) return dos_error::kBadFileName;
    return (errno == ENOENT || errno == ENOTDIR) ? dos_error::kPathNotFound : dos_error::kNone;
  }
  return S_ISDIR(st.st_mode) ? dos_error::kNone : dos_error::kPathNotFound;
}

// The parts of a code page path in the host's set. A part that no host name can be (longer
// than the host allows, or holding a separator or a byte no name may hold once converted) is
// refused as a bad name (64).
DosError host_parts(std::vector<std::string>& parts, const Charset& charset) {
  for (std::string& part : parts) {
    part = charset.to_host(part);
    if (part.size() > NAME_MAX || part.find('/') != std::string::npos ||
        holds_unstorable_byte(part)) {
      return dos_error::kBadFileName;
    }
  }
  return dos_error::kNone;
}

// A name or pattern as code page characters, ASCII letters in lower case.
using Characters = std::vector<std::string>;

Characters folded_characters(std::string_view host_text, const Charset& charset) {
  Characters characters = charset.cp437_characters(host_text);
  for (std::string& c : characters) {
    if (c.size() == 1) c = folded_name(c);
  }
  return characters;
}

bool is_character(const std::string& c, char wanted) {
  return c.size() == 1 && c[0] == wanted;
}

constexpr std::size_t kNoStar = static_cast<std::size_t>(-1);

// A glob over characters: "*" any run, "?" one; backtracks to the last star only, which is
// enough for a glob. `pattern_size` leaves a tail of the pattern out.
bool glob_match(const Characters& pattern, std::size_t pattern_size, const Characters& name) {
  std::size_t p = 0, n = 0;
  std::size_t star = kNoStar, resume = 0;
  while (n < name.size()) {
    if (p < pattern_size && is_character(pattern[p], '*')) {
      star = p++;
      resume = n;
    } else if (p < pattern_size && (is_character(pattern[p], '?') || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star != kNoStar) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern_size && is_character(pattern[p], '*')) ++p;
  return p == pattern_size;
}

// A pattern ending in ".*" also matches the name without that ending.
bool wildcard_match(const Characters& pattern, const Characters& name) {
  if (glob_match(pattern, pattern.size(), name)) return true;
  const std::size_t size = pattern.size();
  return size >= 2 && is_character(pattern[size - 2], '.') &&
         is_character(pattern[size - 1], '*') && glob_match(pattern, size - 2, name);
}

// "*" and "*.*" take every name: no name need be decoded to be matched.
bool matches_every_name(const Characters& pattern) {
  const auto star = [&](std::size_t i) { return is_character(pattern[i], '*'); };
  if (pattern.size() == 1) return star(0);
  return pattern.size() == 3 && star(0) && is_character(pattern[1], '.') && star(2);
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The one file that a name without wildcards names, if it is a regular file, not hidden.
MatchList named_file(const std::string& dir, std::string_view name) {
  MatchList result;
  const EntryLookup found = look_up_entry(dir, name);
  result.error = found.error;
  result.ambiguous = found.match == NameMatch::ambiguous;
  if (found.match != NameMatch::none && !is_hidden_name(found.entry) &&
      is_regular_file(join_host_path(dir, found.entry))) {
    result.names.push_back(found.entry);
  }
  return result;
}

}  // namespace

std::optional<std::string> drive_directory(char letter, const EnvLookup& env) {
  if (!is_ascii_letter(letter)) return std::nullopt;
  std::optional<std::string> dir = drive_setting(dos_upper(std::string(1, letter))[0], env);
  if (!dir || dir->empty()) return std::nullopt;
  return without_trailing_slashes(std::move(*dir));
}

ResolvedPath resolve_dos_path(std::string_view dos_path, const EnvLookup& env,
                              const Charset& charset) {
  ResolvedPath result;
  std::string current = ".";
  if (holds_unstorable_byte(dos_path)) {
    result.error = dos_error::kBadFileName;
    return result;
  }
  std::string_view rest = dos_path;
  if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':') {
    std::optional<std::string> dir = drive_directory(rest[0], env);
    if (!dir) {
      result.error = dos_error::kDeviceUnavailable;
      return result;
    }
    current = *dir;
    rest.remove_prefix(2);
  } else if (!rest.empty() && is_separator(rest[0])) {
    current = "/";
  }
  // Split in the code page, so that no byte of a host character acts as a separator.
  std::vector<std::string> parts = split_parts(rest);
  result.error = host_parts(parts, charset);
  if (result.error) return result;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string entry = result.error ? parts[i] : spelling_on_disk(current, parts[i], result);
    current = join_host_path(current, entry);
    if (!result.error) result.error = middle_part_error(current);
  }
  if (parts.empty()) {
    result.host_path = current;
    result.parent = current;
  } else {
    result.parent = current;
    result.name = result.error ? parts.back() : spelling_on_disk(current, parts.back(), result);
    result.host_path = join_host_path(current, result.name);
  }
  if (!result.error) {
    struct stat st;
    result.exists = ::lstat(result.host_path.c_str(), &st) == 0;
    result.is_directory = ::stat(result.host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return result;
}

bool holds_unstorable_byte(std::string_view path) {
  return path.find_first_of(std::string_view("\0\n\r\x1a", 4)) != std::string_view::npos;
}

DosPathSplit split_dos_path(std::string_view dos_path) {
  const std::size_t cut = dos_path.find_last_of(":\\/");
  if (cut == std::string_view::npos) return {"", std::string(dos_path)};
  return {std::string(dos_path.substr(0, cut + 1)), std::string(dos_path.substr(cut + 1))};
}

std::string dos_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = ascii_upper(c);
  return upper;
}

bool has_wildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool dos_wildcard_match(std::string_view pattern, std::string_view name, const Charset& charset) {
  return wildcard_match(folded_characters(pattern, charset), folded_characters(name, charset));
}

MatchList list_matching(const std::string& dir, std::string_view cp437_pattern,
                        const Charset& charset) {
  const std::string pattern = charset.to_host(cp437_pattern);
  MatchList result;
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.empty() ? "." : dir.c_str()),
                                             ::closedir);
  if (!handle) {
    result.error = dos_error_from_errno(errno, MissingPart::middle);
    return result;
  }
  if (!has_wildcards(pattern)) return named_file(dir, pattern);
  const Characters wanted = folded_characters(pattern, charset);
  const bool every_name = matches_every_name(wanted);
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(handle.get());
    if (entry == nullptr) break;
    const std::string name(entry->d_name);
    if (name.empty() || is_hidden_name(name) ||
        (!every_name && !wildcard_match(wanted, folded_characters(name, charset)))) {
      continue;
    }
    // The listing's file type answers most entries; a link or an unknown type is looked up.
    const bool regular =
        entry->d_type == DT_REG || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
                                    is_regular_file(join_host_path(dir, name)));
    if (regular) result.names.push_back(name);
  }
  // A listing cut short by a failed read is no listing: the names found so far are not all.
  if (errno != 0) {
    result.names.clear();
    result.error = dos_error_from_errno(errno, MissingPart::middle);
    return result;
  }
  std::sort(result.names.begin(), result.names.end());
  return result;
}

std::string host_directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string join_host_path(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir == ".") return name.empty() ? std::string(".") : std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

}  // namespace host
