/*
 * Takes a bulletin file apart into its board name, date and text, and accepts it only if writing
 * those again gives the same lines. read_bulletin checks the size, cuts the file into lines and
 * checks their number; read_fields indexes the lines without a check of its own and relies on that
 * count. The fields then go through bulletin_lines for a line by line comparison. The first
 * failure ends the reading with a short problem text and no bulletin.
 */
#include "board/bulletin_reading.h"

#include <array>
#include <cstdio>
#include <vector>

#include "board/display_codes.h"

namespace board {

namespace {

// The leads and the tail repeat what bulletin_lines writes around the fields, so both must change
// together or written bulletins are refused.
constexpr std::string_view kDateLead = "@X01NewsLetter Last Updated ";
constexpr std::string_view kNameLead = "@X0E";
constexpr std::string_view kNameTail = " NewsLetter";
constexpr std::string_view kTextLead = "@X0F";
// Line numbers count from 1, as the problem texts show them; the index into the lines is one less.
constexpr int kDateLine = 3;
constexpr int kNameLine = 5;
constexpr int kHeadingLine = 7;
constexpr int kFirstBodyLine = 9;

std::string at_line(int line, std::string_view what) {
  return "line " + std::to_string(line) + ": " + std::string(what);
}

// Reports the first control byte with its column, counted from 1: a refused byte 07h after three
// letters is "control byte 07h at column 4".
std::optional<std::string> control_byte_problem(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!is_control_byte(byte)) continue;
    char words[64];
    std::snprintf(words, sizeof words, "control byte %02Xh at column %zu", byte, i + 1);
    return words;
  }
  return std::nullopt;
}

// The file cut at its line ends; nullopt when a line lacks its CR LF.
std::optional<std::vector<std::string_view>> split_lines(std::string_view file) {
  // These are views into the caller's bytes, valid only while those bytes live. An empty file
  // gives no lines here and is refused later by its line count.
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    const std::size_t end = file.find(kLineEnd);
    if (end == std::string_view::npos) return std::nullopt;
    lines.push_back(file.substr(0, end));
    file.remove_prefix(end + kLineEnd.size());
  }
  return lines;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// MM-DD-YYYY, as date_text writes a calendar date.
bool is_date_text(std::string_view date) {
  // The length is tested first, which keeps the fixed indexes below in range.
  if (date.size() != 10 || date[2] != '-' || date[5] != '-') return false;
  for (const std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (!is_digit(date[i])) return false;
  }
  const int month = (date[0] - '0') * 10 + (date[1] - '0');
  const int day = (date[3] - '0') * 10 + (date[4] - '0');
  // The day's limit is 31 whatever the month, and the year may be any four digits.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The text after `lead`, or nullopt; a line's problem goes into `problem`.
std::optional<std::string> text_after(std::string_view line, std::string_view lead, int number,
                                      std::string& problem) {
  if (!line.starts_with(lead)) {
    problem = at_line(number, "does not start with " + std::string(lead));
    return std::nullopt;
  }
  const std::string_view text = line.substr(lead.size());
  if (const auto why = text_line_problem(text)) {
    problem = at_line(number, *why);
    return std::nullopt;
  }
  return std::string(text);
}

std::optional<Bulletin> read_fields(const std::vector<std::string_view>& lines,
                                    std::string& problem) {
  Bulletin bulletin;
  const std::string_view date_line = lines[kDateLine - 1];
  if (!date_line.starts_with(kDateLead) || !is_date_text(date_line.substr(kDateLead.size()))) {
    problem = at_line(kDateLine, "no date of last update");
    return std::nullopt;
  }
  bulletin.date = std::string(date_line.substr(kDateLead.size()));
  const std::string_view name_line = lines[kNameLine - 1];
  if (!name_line.starts_with(kNameLead) || !name_line.ends_with(kNameTail)) {
    problem = at_line(kNameLine, "no board name");
    return std::nullopt;
  }
  // The lead holds no blank and the tail starts with one, so the two cannot overlap and the length
  // cannot wrap below zero. A line of 24 bytes leaves a name of 24 - 4 - 11 = 9 bytes; an empty
  // name gets through to board_name_problem, which refuses it.
  bulletin.board_name = std::string(
      name_line.substr(kNameLead.size(), name_line.size() - kNameLead.size() - kNameTail.size()));
  if (const auto why = board_name_problem(bulletin.board_name)) {
    problem = at_line(kNameLine, *why);
    return std::nullopt;
  }
  const auto heading = text_after(lines[kHeadingLine - 1], kTextLead, kHeadingLine, problem);
  if (!heading) return std::nullopt;
  bulletin.text.heading = *heading;
  for (std::size_t i = 0; i < kBodyLines; ++i) {
    const int number = kFirstBodyLine + static_cast<int>(i);
    const auto body = text_after(lines[number - 1], kTextLead, number, problem);
    if (!body) return std::nullopt;
    bulletin.text.body_lines[i] = *body;
  }
  return bulletin;
}

}  // namespace

std::optional<std::string> text_line_problem(std::string_view text) {
  if (text.size() > kMaxTextLine) {
    return std::to_string(text.size()) + " bytes, more than the " + std::to_string(kMaxTextLine) +
           " a line holds";
  }
  return control_byte_problem(text);
}

std::optional<std::string> board_name_problem(std::string_view name) {
  if (name.empty()) return "an empty board name";
  if (name.size() > kMaxBoardName) {
    return "a board name of " + std::to_string(name.size()) + " bytes, more than the " +
           std::to_string(kMaxBoardName) + " a command line holds";
  }
  if (name.front() == ' ') return "a board name that starts with a blank";
  if (const auto why = control_byte_problem(name)) return "the board name holds " + *why;
  return std::nullopt;
}

BulletinReading read_bulletin(std::string_view file) {
  // The limit is 21 * (255 + 64) + 127 = 6826 bytes; a longer file is refused before it is cut
  // into lines.
  if (file.size() > kMaxBulletinBytes) return {std::nullopt, "longer than a bulletin"};
  const auto lines = split_lines(file);
  if (!lines) return {std::nullopt, "a line without its CR LF"};
  if (lines->size() != kBulletinLines) {
    return {std::nullopt,
            std::to_string(lines->size()) + " lines, not " + std::to_string(kBulletinLines)};
  }
  std::string problem;
  std::optional<Bulletin> bulletin = read_fields(*lines, problem);
  if (!bulletin) return {std::nullopt, problem};
  // Every fixed line as the layout writes it: the file is exactly what writing gives back.
  const auto written = bulletin_lines(bulletin->board_name, bulletin->text, bulletin->date);
  // The fields were taken from these same lines, so this catches differences in the rest, such as
  // the rules or the pause code.
  for (int i = 0; i < kBulletinLines; ++i) {
    if ((*lines)[i] != written[i]) return {std::nullopt, at_line(i + 1, "not the layout's line")};
  }
  return {std::move(bulletin), {}};
}

}  // namespace board
