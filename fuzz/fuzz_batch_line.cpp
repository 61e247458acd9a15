// The interpreter's reading of batch files: split_batch_lines, parse_batch_line on each line
// and on the whole input, and what a line echoes as the terminal shows it (UTF-8).
//
// Checked: the lines are those that a plain split gives (cut at each LF only, one CR
// before it dropped); a parsed line's parts are cut from the line where the rules say (the
// "@", the first word, its upper case, the tail, the words of the tail); and what is shown
// holds no control byte, no C1 control and nothing but well-formed UTF-8, and is left
// as it is by a second pass.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/dos_names.h"
#include "fuzz/glyphs.h"
#include "fuzz/terminal_model.h"
#include "interpreter/batch_line.h"
#include "text/charset.h"

namespace {

using fuzzing::require;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::vector<std::string> reference_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c != '\n') {
      line.push_back(c);
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) {
    if (line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string without_blanks(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    if (!is_blank(c)) kept.push_back(c);
  }
  return kept;
}

std::size_t count_words(std::string_view text) {
  std::size_t words = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_blank(text[i]) && (i == 0 || is_blank(text[i - 1]))) ++words;
  }
  return words;
}

void check_parse(std::string_view raw) {
  const interpreter::BatchLine line = interpreter::parse_batch_line(raw);
  std::string_view rest = raw;
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  const std::size_t first = rest.find_first_not_of(" \t");
  const bool quiet = first != std::string_view::npos && rest[first] == '@';
  require(line.quiet == quiet, "'@' seen where it is not, or missed");
  require(rest.find(line.text) != std::string_view::npos, "an echo that is not in the line");
  require(line.text.empty() || (!is_blank(line.text.front()) && !is_blank(line.text.back())),
          "an echo with blanks around it");
  require(line.text.compare(0, line.word.size(), line.word) == 0, "the echo not led by the word");
  require(line.word.find_first_of(" \t") == std::string::npos, "a word holding a blank");
  require(line.word.empty() == line.text.empty(), "an empty word on a line that is not empty");
  require(line.command == host::dos_upper(line.word), "a command not the word in upper case");
  require(line.tail.empty() || !is_blank(line.tail.front()), "a tail led by a blank");
  const std::string_view echoed_tail = std::string_view(line.text).substr(line.word.size());
  require(without_blanks(echoed_tail) == without_blanks(line.tail), "a tail that is not the rest");
  std::string joined;
  for (const std::string& argument : line.arguments) {
    require(!argument.empty() && argument.find_first_of(" \t") == std::string::npos,
            "an argument empty or holding a blank");
    joined += argument;
  }
  require(joined == without_blanks(line.tail), "arguments that are not the tail's words");
  require(line.arguments.size() == count_words(line.tail), "a tail split into too few words");
}

void check_shown(std::string_view text) {
  const std::string shown = host::utf8_charset().shown(text);
  std::string_view rest = shown;
  while (!rest.empty()) {
    const auto c = fuzzing::decode_utf8(rest);
    require(c.has_value(), "shown text holds ill-formed UTF-8");
    require(c->code_point >= 0x20 && c->code_point != 0x7F &&
                !(c->code_point >= 0x80 && c->code_point <= 0x9F),
            "shown text holds a control");
    rest.remove_prefix(c->length);
  }
  require(host::utf8_charset().shown(shown) == shown, "showing changes what was already shown");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = interpreter::split_batch_lines(text);
  require(lines == reference_lines(text), "lines split otherwise than at LF");
  for (const std::string& line : lines) {
    check_parse(line);
    check_shown(interpreter::parse_batch_line(line).text);
  }
  check_parse(text);
  check_shown(text);
  return 0;
}
