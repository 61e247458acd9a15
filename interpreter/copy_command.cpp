#include "interpreter/copy_command.h"

#include <optional>

#include "files/error_codes.h"
#include "files/name_lookup.h"
#include "interpreter/copy_selection.h"
#include "interpreter/file_copy.h"
#include "interpreter/interrupts.h"
#include "interpreter/messages.h"
#include "text/charset.h"

namespace interpreter {
namespace {

int syntax_error(std::size_t count, std::ostream& out) {
  out << (count == 0 ? "Required parameter missing" : "Too many parameters") << std::endl;
  return kSyntaxStatus;
}

// The name a copy is written under in the target directory: the one entry of the name in
// any letter case, else the name as spelled; several entries are refused rather than chosen.
CopyResult spelling_in(const host::DirectoryNames& names, const std::string& name,
                       std::string& written) {
  const host::EntryLookup found = names.find(name);
  if (found.error != 0) return {found.error};
  if (found.match == host::NameMatch::kAmbiguous) return {host::dos_error::kPathFileAccess};
  written = found.match == host::NameMatch::kNone ? name : found.entry;
  return {};
}

// A name the target directory's listing lacks is a new file there: the listing answers
// what the checks of an existing file would ask.
CopyResult copy_one(const SourceSelection& sources, const DestinationTarget& target,
                    const host::DirectoryNames& names, const host::TargetDirectory* directory,
                    const std::string& name, std::string& written) {
  const std::string source = host::join_host_path(sources.directory, name);
  if (!target.into_directory) return copy_file(source, target.host_path);
  const CopyResult spelled = spelling_in(names, name, written);
  if (spelled.code != 0) return spelled;
  const std::string path = host::join_host_path(target.host_path, written);
  if (directory && directory->is_open() && names.find(written).match == host::NameMatch::kNone) {
    return copy_new_file(source, *directory, written, path);
  }
  return copy_file(source, path);
}

// Copies the selected files in order; returns the first failure's code. In a directory a
// copy replaces a file of its name in any letter case, else it is created as spelled.
int copy_selected(const SourceSelection& sources, const DestinationTarget& target,
                  std::ostream& out, int& copied) {
  host::DirectoryNames names;
  std::optional<host::TargetDirectory> directory;
  if (target.into_directory) {
    names = host::DirectoryNames(target.host_path);
    directory.emplace(target.host_path);
  }
  for (const std::string& name : sources.names) {
    if (interrupt_pending()) end_by_interrupt();
    if (sources.several)
      out << host::locale_charset().shown(sources.shown_directory + name) << std::endl;
    std::string written = name;
    const CopyResult result =
        copy_one(sources, target, names, directory ? &*directory : nullptr, name, written);
    if (interrupt_pending()) end_by_interrupt();
    if (result.onto_itself) {
      out << kOntoItself << std::endl;
    } else if (result.code != 0) {
      out << error_line(result.code, sources.shown_directory + name) << std::endl;
    }
    if (result.code != 0) return result.code;
    names.add(written);
    ++copied;
  }
  return 0;
}

}  // namespace

std::string count_line(int copied) {
  return "        " + std::to_string(copied) + " file(s) copied";
}

int copy_command(const std::vector<std::string>& arguments, std::ostream& out,
                 const host::EnvLookup& env) {
  if (arguments.empty() || arguments.size() > 2) return syntax_error(arguments.size(), out);
  const std::string& source = arguments[0];
  const std::string destination = arguments.size() == 2 ? arguments[1] : "";
  int status = 0;
  int copied = 0;
  const SourceSelection sources = select_sources(source, env);
  if (sources.error != 0) {
    out << error_line(sources.error, source) << std::endl;
    status = sources.error;
  } else if (const DestinationTarget target =
                 resolve_destination(destination, sources.several, env);
             target.error != 0) {
    out << error_line(target.error, destination) << std::endl;
    status = target.error;
  } else {
    status = copy_selected(sources, target, out, copied);
  }
  out << count_line(copied) << std::endl;
  return status;
}

}  // namespace interpreter
