/*
 * Takes the command wording of a run-time error and, for error_line, joins it to the name as the
 * locale charset shows it.
 */
#include "interpreter/messages.h"

#include "files/error_texts.h"
#include "text/charset.h"

namespace interpreter {

std::string_view error_text(host::DosError code) {
  return host::error_text(code, host::Wording::command);
}

std::string error_line(host::DosError code, std::string_view name) {
  return std::string(error_text(code)) + " - " + host::locale_charset().shown(name);
}

}  // namespace interpreter
