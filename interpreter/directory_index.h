// The names of one directory, read once, so that a COPY of many files into it looks each
// name up without regard to letter case without reading the directory again each time.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace interpreter {

class DirectoryIndex {
 public:
  DirectoryIndex() = default;
  // Reads host directory `dir`; one that cannot be read gives an empty index.
  explicit DirectoryIndex(const std::string& dir);

  // The entry that `name` names, as find_entry chooses it: the exact spelling when
  // present, else the first match ignoring ASCII case in byte order, else `name`.
  std::string spelling_of(const std::string& name) const;

  // A name that now exists in the directory.
  void add(const std::string& name);

 private:
  std::unordered_set<std::string> exact_;
  std::unordered_map<std::string, std::string> folded_;  // lower case -> first spelling
};

}  // namespace interpreter
