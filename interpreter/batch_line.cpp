/*
 * Splits a batch text into lines, and one line into its command word, tail and arguments. The
 * helpers narrow views of the caller's text without copying; strings are made only for the
 * results, which therefore outlive the input.
 */
#include "interpreter/batch_line.h"

#include "files/dos_names.h"

namespace interpreter {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim_front(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trim_back(std::string_view text) {
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  // Leading blanks go before the emptiness test, so trailing blanks add no empty word.
  while (!(text = trim_front(text)).empty()) {
    std::size_t end = 0;
    while (end < text.size() && !is_blank(text[end])) ++end;
    words.emplace_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

}  // namespace

// "@ echo  Hi there " gives quiet, text "echo  Hi there", word "echo", command "ECHO", tail "Hi
// there " and arguments "Hi" and "there".
BatchLine parse_batch_line(std::string_view line) {
  BatchLine result;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = trim_front(line);
  if (!line.empty() && line.front() == '@') {
    result.quiet = true;
    line = trim_front(line.substr(1));
  }
  // Only the copy is trimmed at the back: `line` keeps its trailing blanks, and so does the tail.
  result.text = std::string(trim_back(line));
  std::size_t end = 0;
  while (end < line.size() && !is_blank(line[end])) ++end;
  result.word = std::string(line.substr(0, end));
  result.command = host::dos_upper(result.word);
  result.tail = std::string(trim_front(line.substr(end)));
  result.arguments = split_words(result.tail);
  return result;
}

std::vector<std::string> split_batch_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    // Nothing is left after a final LF, so "a\n" is one line, while "a\n\nb" is three.
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace interpreter
