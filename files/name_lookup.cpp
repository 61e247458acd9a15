#include "files/name_lookup.h"

#include <dirent.h>

#include <cerrno>
#include <functional>
#include <memory>

#include "text/charset.h"

namespace host {
namespace {

// Adds one entry that matches the name without regard to case to what was found so far.
void take_match(EntryLookup& found, std::string_view candidate, std::string_view name) {
  const bool first = found.match == NameMatch::none;
  const bool exact = candidate == name;
  const bool have_exact = !first && found.entry == name;
  if (exact || (!have_exact && (first || candidate < found.entry))) {
    found.entry = std::string(candidate);
  }
  found.match = !first ? NameMatch::ambiguous : exact ? NameMatch::exact : NameMatch::folded;
}

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

DirHandle open_directory(const std::string& dir) {
  return DirHandle(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
}

bool is_dot_entry(std::string_view name) {
  return name == "." || name == "..";
}

// A directory that is missing (or not one) has no names, and one that may be entered but
// not listed leaves the name as spelled; any other failure is an error, never "no name",
// or a new file would be made beside the entry the directory could not show.
DosError read_failure(int err) {
  if (err == ENOENT || err == ENOTDIR || err == EACCES) return dos_error::kNone;
  return dos_error_from_errno(err, MissingPart::middle);
}

// Calls `visit` for each entry but "." and ".."; returns the error of a failed read.
DosError for_each_entry(const std::string& dir,
                        const std::function<void(std::string_view)>& visit) {
  const DirHandle handle = open_directory(dir);
  if (!handle) return read_failure(errno);
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(handle.get());
    if (entry == nullptr) return errno == 0 ? dos_error::kNone : read_failure(errno);
    if (!is_dot_entry(entry->d_name)) visit(entry->d_name);
  }
}

}  // namespace

std::string folded_name(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = ascii_lower(c);
  return folded;
}

bool is_hidden_name(std::string_view name) {
  return !name.empty() && name.front() == '.';
}

DirectoryNames::DirectoryNames(const std::string& dir) {
  error_ = for_each_entry(dir, [this](std::string_view name) { add(std::string(name)); });
  if (error_ != 0) by_folded_.clear();
}

EntryLookup DirectoryNames::find(std::string_view name) const {
  EntryLookup found;
  found.error = error_;
  if (error_ != 0) return found;
  const auto spellings = by_folded_.find(folded_name(name));
  if (spellings == by_folded_.end()) return found;
  for (const std::string& candidate : spellings->second) take_match(found, candidate, name);
  return found;
}

void DirectoryNames::add(const std::string& name) {
  std::vector<std::string>& spellings = by_folded_[folded_name(name)];
  for (const std::string& known : spellings) {
    if (known == name) return;
  }
  spellings.push_back(name);
}

EntryLookup look_up_entry(const std::string& dir, std::string_view name) {
  EntryLookup found;
  const std::string folded = folded_name(name);
  const DosError error = for_each_entry(dir, [&](std::string_view candidate) {
    if (folded_name(candidate) == folded) take_match(found, candidate, name);
  });
  if (error != 0) {
    found = EntryLookup{};
    found.error = error;
  }
  return found;
}

}  // namespace host
