#include "interpreter/copy_selection.h"

#include "files/error_codes.h"
#include "text/charset.h"

namespace interpreter {
namespace {

using namespace host::dos_error;

bool ends_in_separator(std::string_view path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/' || path.back() == ':');
}

// A source that is a directory stands for all of its files.
bool names_directory(std::string_view source, const host::EnvLookup& env) {
  if (source.empty() || host::has_wildcards(source)) return false;
  return host::resolve_dos_path(source, env).is_directory;
}

}  // namespace

// Paths are split in the code page (the host text of a line is taken back into it), so that
// no byte of a host character acts as a separator.
SourceSelection select_sources(std::string_view host_source, const host::EnvLookup& env) {
  SourceSelection result;
  if (host::holds_unstorable_byte(host_source)) {
    result.error = kBadFileName;
    return result;
  }
  const host::Charset& charset = host::locale_charset();
  const std::string source = charset.to_code_page(host_source);
  std::string pattern(source);
  if (ends_in_separator(pattern)) pattern += "*.*";
  if (names_directory(pattern, env)) pattern += "\\*.*";
  const host::DosPathSplit split = host::split_dos_path(pattern);
  result.shown_directory = charset.to_host(split.directory);
  if (!split.directory.empty()) {
    const host::ResolvedPath where = host::resolve_dos_path(split.directory, env);
    result.error = where.error != 0 ? where.error : (where.is_directory ? kNone : kPathNotFound);
    if (result.error != 0) return result;
    result.directory = where.host_path;
  }
  // Reading takes the entry a name names even where other spellings exist.
  host::MatchList found = host::list_matching(result.directory, split.name);
  result.error = found.error;
  result.names = std::move(found.names);
  result.several = host::has_wildcards(split.name) || pattern != source;
  if (result.error == 0 && result.names.empty()) result.error = kFileNotFound;
  return result;
}

DestinationTarget resolve_destination(std::string_view host_destination, bool several,
                                      const host::EnvLookup& env) {
  DestinationTarget result;
  const std::string destination = host::locale_charset().to_code_page(host_destination);
  if (host::holds_unstorable_byte(destination) ||
      host::has_wildcards(host::split_dos_path(destination).name)) {
    result.error = kBadFileName;
    return result;
  }
  const host::ResolvedPath where =
      host::resolve_dos_path(destination.empty() ? "." : destination, env);
  result.host_path = where.host_path;
  if (where.error != 0) {
    result.error = where.error;
  } else if (where.ambiguous) {
    result.error = kPathFileAccess;  // never written through one spelling of several
  } else if (where.is_directory) {
    result.into_directory = true;
  } else if (several || ends_in_separator(destination) || where.name.empty()) {
    result.error = kPathNotFound;
  }
  return result;
}

}  // namespace interpreter
