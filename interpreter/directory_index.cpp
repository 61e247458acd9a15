/*
 * Keeps two views of one directory's names, the exact spellings and a map from lower-case form to
 * one spelling. The constructor feeds each entry through add, and spelling_of asks the set first,
 * then the map.
 */
#include "interpreter/directory_index.h"

#include <dirent.h>

#include <memory>

namespace interpreter {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

DirectoryIndex::DirectoryIndex(const std::string& dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), ::closedir);
  if (!handle) return;
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string name(entry->d_name);
    if (name != "." && name != "..") add(name);
  }
}

std::string DirectoryIndex::spelling_of(const std::string& name) const {
  if (exact_.count(name) != 0) return name;
  const auto folded = folded_.find(ascii_lower(name));
  return folded == folded_.end() ? name : folded->second;
}

void DirectoryIndex::add(const std::string& name) {
  exact_.insert(name);
  auto [it, added] = folded_.emplace(ascii_lower(name), name);
  // Makes the choice independent of the order readdir gives: Readme followed by README leaves
  // README, as E sorts before e.
  if (!added && name < it->second) it->second = name;
}

}  // namespace interpreter
