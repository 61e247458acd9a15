#include "interpreter/copy_command.h"

#include <fcntl.h>

#include <cerrno>
#include <optional>

#include "files/error_codes.h"
#include "files/name_lookup.h"
#include "files/unique_fd.h"
#include "interpreter/copy_pipeline.h"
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

// A name the target directory's listing lacks is a new file there: the listing answers
// what the checks of an existing file would ask. In a directory a copy is written under the
// one entry of its name in any letter case, else as spelled; several entries are refused
// rather than chosen.
CopyResult copy_one(const SourceEntry& source, const DestinationTarget& target,
                    const host::DirectoryNames& names, const host::TargetDirectory* directory,
                    std::string& written) {
  if (!target.into_directory) return copy_file(source.path(), target.host_path);
  const host::EntryLookup found = names.find(source.name);
  if (found.error != 0) return {found.error};
  if (found.match == host::NameMatch::ambiguous) return {host::dos_error::kPathFileAccess};
  const bool is_new = found.match == host::NameMatch::none;
  written = is_new ? source.name : found.entry;
  if (is_new && directory && directory->is_open()) {
    return copy_new_file(source, *directory, written, target.host_path);
  }
  return copy_file(source.path(), host::join_host_path(target.host_path, written));
}

// The source directory, opened once so that each file is opened by its name alone; where it
// cannot be, each by its path.
host::UniqueFd open_source_directory(const std::string& directory) {
  return host::UniqueFd(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Names the file that the pipeline made for this one.
CopyResult name_prepared(CopyPipeline& pipeline) {
  std::optional<PreparedCopy> made = pipeline.take();
  if (!made) return {host::dos_error_from_errno(EINTR)};  // the caller ends by the interrupt
  if (made->code != 0) return {made->code};
  return {made->file.commit()};
}

// File `index` of the selection: named from the pipeline where it was made there, else
// copied by itself. At a failure the files made ahead are discarded (closed, which frees
// their room) and the file is copied again by itself, as is every file after it, so that
// the outcome (a full disk, a name taken meanwhile) is that of a copy one by one.
CopyResult copy_in_turn(std::size_t index, const SourceEntry& source,
                        const DestinationTarget& target, const host::DirectoryNames& names,
                        const host::TargetDirectory* directory,
                        std::optional<CopyPipeline>& pipeline, std::string& written) {
  const bool made_ahead = pipeline && pipeline->is_next(index);
  CopyResult result =
      made_ahead ? name_prepared(*pipeline) : copy_one(source, target, names, directory, written);
  if (interrupt_pending()) end_by_interrupt();
  if (result.code != 0 && pipeline && pipeline->running()) {
    pipeline.reset();
    result = copy_one(source, target, names, directory, written);
    if (interrupt_pending()) end_by_interrupt();
  }
  return result;
}

// Copies the selected files in order; returns the first failure's code. In a directory a
// copy replaces a file of its name in any letter case, else it is created as spelled; new
// files there are made ahead by a pipeline.
int copy_selected(const SourceSelection& sources, const DestinationTarget& target,
                  std::ostream& out, int& copied) {
  host::DirectoryNames names;
  std::optional<host::TargetDirectory> directory;
  if (target.into_directory) {
    names = host::DirectoryNames(target.host_path);
    names.reserve(sources.names.size());
    directory.emplace(target.host_path);
  }
  const host::UniqueFd source_directory = open_source_directory(sources.directory);
  const int source_fd = source_directory.get() >= 0 ? source_directory.get() : AT_FDCWD;
  std::optional<CopyPipeline> pipeline;
  if (directory) {
    pipeline.emplace(sources.names, new_files_in(names, sources.names), source_fd,
                     sources.directory, *directory);
  }
  const host::Charset& charset = host::locale_charset();
  const std::string shown_directory = charset.shown(sources.shown_directory);
  for (std::size_t i = 0; i < sources.names.size(); ++i) {
    const std::string& name = sources.names[i];
    if (interrupt_pending()) end_by_interrupt();
    if (sources.several) out << shown_directory << charset.shown(name) << std::endl;
    std::string written = name;
    const CopyResult result = copy_in_turn(i, {source_fd, sources.directory, name}, target, names,
                                           directory ? &*directory : nullptr, pipeline, written);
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
