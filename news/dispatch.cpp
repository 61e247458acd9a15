/*
 * Decides from the command tail what a run does. run_gazetik prints the banner and hands the tail
 * to choose_way, which compares it whole with the keyword table. A tail that matches none is the
 * board's name: the entry screen collects the text and write_bulletin puts it in the file.
 * tool_answer stands apart, as run_gazetik does not call it; a caller must ask it first, or --help
 * would be taken for a board's name.
 */
#include "news/dispatch.h"

#include <array>
#include <string>

#include "console/colours.h"
#include "news/bulletin.h"
#include "news/call_sites.h"
#include "news/entry_screen.h"
#include "news/screens.h"

namespace news {

namespace {

namespace colour = console::colour;

struct Keyword {
  std::string_view text;
  Way way;
};

// In the order they are tested.
constexpr std::array kKeywords = {
    Keyword{"", Way::usage},           Keyword{"info", Way::information},
    Keyword{"INFO", Way::information}, Keyword{"Pepsi", Way::pepsi},
    Keyword{"PEPSI", Way::pepsi},      Keyword{"pepsi", Way::pepsi},
};

constexpr std::string_view kToolUsage =
    "Usage: gazetik BBS NAME\n"
    "Takes a heading and ten lines on a coloured entry screen and writes them as the\n"
    "colour bulletin TOWNCRY.BBS in the current directory, for the board BBS NAME.\n"
    "\n"
    "  gazetik BBS NAME   the entry screen, then TOWNCRY.BBS\n"
    "  gazetik INFO       about the program (also info)\n"
    "  gazetik PEPSI      a joke (also Pepsi, pepsi)\n"
    "  gazetik            a beep and the short usage\n"
    "  gazetik --help     this text\n"
    "  gazetik --version  the version\n"
    "\n"
    "Everything after the program's name is the board's name, as typed: only the\n"
    "words above, spelled exactly so, are not. See gazetik(1).\n";

[[noreturn]] void show_usage(console::TextConsole& console) {
  console.beep();
  console::write_line(console, "Usage: GAZETIK <BBS NAME>, <INFO>");
  console::write_line(console, "BBS NAME= Your BBS Name used for making newsletter");
  console::write_line(console, "INFO= Displays information about this program");
  console::end_program();
}

}  // namespace

Way choose_way(std::string_view board_name) {
  // Case and length both count: INFO and info match, while Info or INFO 2 falls through to the
  // newsletter as a board's name.
  for (const Keyword& keyword : kKeywords) {
    if (board_name == keyword.text) return keyword.way;
  }
  return Way::newsletter;
}

// Answers only when the option is the entire tail; --help with another word after it gives
// nullopt.
std::optional<std::string> tool_answer(std::string_view tail) {
  if (tail == "--help") return std::string(kToolUsage);
  if (tail == "--version") return std::string("gazetik (Gazetik) " GAZETIK_VERSION "\n");
  return std::nullopt;
}

void run_gazetik(console::Layer& layer) {
  console::TextConsole& console = layer.console;
  console.set_foreground(colour::white, site::banner_colour);
  console::write_line(console, "Towncry Generator");
  console::write_line(console, "Zorbek Shareware");
  const std::string board_name = console::command_tail();
  switch (choose_way(board_name)) {
    case Way::usage:
      // show_usage ends the program and does not return, so control cannot run on into the next
      // case.
      show_usage(console);
    case Way::information:
      show_information_screen(console);
    case Way::pepsi:
      show_pepsi_screen(console);
    case Way::newsletter:
      break;
  }
  // The text is complete before write_bulletin opens the output, so a run that ends in the entry
  // screen leaves the bulletin file untouched.
  const NewsletterText text = run_entry_screen(console);
  write_bulletin(layer.system, board_name, text);
  console::end_program();
}

}  // namespace news
