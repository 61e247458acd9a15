// Names looked up in a host directory without regard to ASCII letter case: none, the exact
// spelling, one other spelling, or more than one entry (ambiguous). The comparison and the
// rule for hidden names live here once.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/error_codes.h"

namespace host {

// The form in which two names are compared: ASCII letters in lower case, every other byte
// as it is. Two names are the same name when their folded forms are equal.
std::string folded_name(std::string_view name);

// Names that start with a dot are hidden: wildcards never match them and COPY skips them.
bool is_hidden_name(std::string_view name);

enum class NameMatch {
  none,
  exact,      // the one entry is spelled as asked
  folded,     // the one entry is spelled otherwise
  ambiguous,  // more than one entry: writing through the name must refuse
};

struct EntryLookup {
  NameMatch match = NameMatch::none;
  // The entry that reading takes: the exact spelling when present, else the first match in
  // byte order; empty for kNone.
  std::string entry;
  // 0, or the mapped code of a directory that exists but could not be read for a reason
  // other than permission (no memory, too many open files, an I/O error): the caller must
  // fail with it rather than take the name as spelled.
  DosError error = dos_error::kNone;
};

// The names of one directory, read once, so that many lookups cost one read.
class DirectoryNames {
 public:
  DirectoryNames() = default;
  // A missing directory, or one that may be entered but not listed, has no names; any other
  // failure to read it is kept as error().
  explicit DirectoryNames(const std::string& dir);

  DosError error() const { return error_; }
  EntryLookup find(std::string_view name) const;
  // A name that now exists in the directory.
  void add(const std::string& name);
  // Room for `count` names more, so that adding them rehashes nothing.
  void reserve(std::size_t count) { by_folded_.reserve(by_folded_.size() + count); }

 private:
  std::unordered_map<std::string, std::vector<std::string>> by_folded_;
  DosError error_ = dos_error::kNone;
};

// One lookup of `name` in host directory `dir` ("" is the current directory), with the
// same rule for a directory that cannot be read.
EntryLookup look_up_entry(const std::string& dir, std::string_view name);

}  // namespace host
