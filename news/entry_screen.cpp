/*
 * Draws the newsletter form from top to bottom and reads each answer right after its prompt's
 * place is set, so the order of the calls is the order the user sees. A colour is set before the
 * text or prompts meant to have it and serves until the next change. The answers gather in one
 * NewsletterText, returned once the tenth body line is in.
 */
#include "news/entry_screen.h"

#include "console/colours.h"
#include "console/program.h"
#include "news/call_sites.h"

namespace news {

namespace {

namespace colour = console::colour;

constexpr char kDoubleRule = '\xCD';
constexpr int kFirstBodyRow = 10;

// Padded to three characters so that all ten prompts are equally wide; the rule above them is
// indented by the same three.
constexpr const char* kBodyPrompts[10] = {" 1>", " 2>", " 3>", " 4>", " 5>",
                                          " 6>", " 7>", " 8>", " 9>", "10>"};

}  // namespace

NewsletterText run_entry_screen(console::TextConsole& console) {
  NewsletterText text;
  console.clear_screen();
  console.set_foreground(colour::white, site::entry_title_colour);
  console::write_line(console, "Zorbek TriBBS Bulletin Generator Vesion 1.0 Beta 1");
  console.locate(3, 1, site::entry_top_rule_place);
  console::write_line(console, std::string(47, kDoubleRule));
  console.locate(5, 1, site::entry_heading_title_place);
  console::write_line(console, "Enter Heading Of NewsLetter");
  console.set_foreground(colour::yellow, site::entry_heading_colour);
  console.locate(6, 1, site::entry_heading_place);
  // Must match the prompted_input calls that follow, so it changes together with the loop's bound.
  console.expect_answers(11);  // the heading and the ten lines
  text.heading = console.prompted_input("1>", false);

  console.set_foreground(colour::white, site::entry_body_title_colour);
  console.locate(8, 1, site::entry_body_title_place);
  console::write_line(console, "Enter Body Of NewsLetter");
  console.set_foreground(colour::light_red, site::entry_body_rule_colour);
  console.locate(9, 1, site::entry_body_rule_place);
  console::write_line(console, "   " + std::string(65, kDoubleRule));
  console.set_foreground(colour::yellow, site::entry_body_colour);
  for (int line = 0; line < 10; ++line) {
    console.locate(kFirstBodyRow + line, 1, site::entry_body_line_place);
    text.body_lines[line] = console.prompted_input(kBodyPrompts[line], false);
  }
  return text;
}

}  // namespace news
