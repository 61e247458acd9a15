/*
 * The installer runs as one straight conversation that ends the program on every path instead of
 * returning to its caller. Each answer either falls through to the next question or enters a
 * function that does not return, so the order of the tests decides the outcome. The typed drive
 * becomes the target directory handed to the install step.
 */
#include "install/dialogue.h"

#include <string>

#include "console/colours.h"
#include "install/call_sites.h"
#include "install/install_step.h"

#ifndef GAZETIK_CONTACT_EMAIL
// Used only when the build does not define its own address.
#define GAZETIK_CONTACT_EMAIL "gazetik@example.com"
#endif

namespace install {

namespace {

namespace colour = console::colour;

constexpr double kWaitSeconds = 5;

void show_intro(console::TextConsole& console, console::SystemServices& system) {
  console.clear_screen();
  console.set_foreground(colour::white, site::intro_colour);
  console::write_line(console, "This Will Install Zorbek News Generator 1.0 on your PC");
  console::write_line(console, "");
  console::write_line(console, "Make sure that everything is included before you start");
  // Fetched before the sentence is begun, so a failure here does not leave half a line on the
  // screen.
  const std::string current_dir = system.current_directory(site::current_directory);
  console.print_text("Files should be in the ");
  console.print_text(current_dir);
  console.print_text(" directory:");
  console.end_line();
  console.set_foreground(colour::light_cyan, site::file_list_colour);
  for (const char* line : {"", "INSTALL.EXE", "GAZETIK.EXE", "GAZETIK.DOC", "README.DOC", ""}) {
    console::write_line(console, line);
  }
  console.set_foreground(colour::white, site::warning_colour);
  console::write_line(console, "If you don't please abort this install!");
}

// Reached from two places: a no to the first question, and an unrecognised answer to the last one.
[[noreturn]] void show_missing_files_ending(console::TextConsole& console) {
  console.clear_screen();
  console.set_foreground(colour::white, site::missing_files_colour);
  console::write_line(console, "Well ya shood!");
  console::write_line(console, "");
  console.set_foreground(colour::light_green, site::missing_files_email_colour);
  console::write_line(console, std::string("EMAIL: ") + GAZETIK_CONTACT_EMAIL +
                                   " and ask for a good copy of the zip file");
  console::end_program();
}

}  // namespace

bool is_yes(std::string_view answer) {
  return answer == "Y" || answer == "y";
}
bool is_no(std::string_view answer) {
  return answer == "N" || answer == "n";
}

void run_installer(console::Layer& layer) {
  console::TextConsole& console = layer.console;
  show_intro(console, layer.system);
  layer.system.delay_seconds(kWaitSeconds, site::wait);
  console.set_foreground(colour::light_red, site::first_question_colour);
  console::write_line(console, "");
  const std::string files_answer =
      console.prompted_input("Do You Have All Them There Files In This Directory (Y/N)", true);
  // Only N or n leaves here; every other answer, even an empty one, counts as a yes and goes on to
  // the drive question.
  if (is_no(files_answer)) show_missing_files_ending(console);

  console.set_foreground(colour::white, site::drive_question_colour);
  console.clear_screen();
  const std::string drive_answer = console.prompted_input(
      "What Drive Do You Want This Program Installed On ( C:, D:, Etc..)", true);
  console::write_line(console, "");
  console.print_text("Gazetik Will Be Installed on ");
  // The answer is used exactly as typed: C: shows C:\GAZETIK and gives the target C:\gazetik,
  // while C without the colon gives C\gazetik.
  console.print_text(drive_answer + "\\GAZETIK");
  console.end_line();
  const std::string target_dir = drive_answer + "\\gazetik";
  console::write_line(console, "");
  const std::string continue_answer = console.prompted_input("Continue (Y/N)", true);
  // run_install_step does not return, so the lines below see only answers other than Y or y.
  if (is_yes(continue_answer)) run_install_step(layer, target_dir);
  if (is_no(continue_answer)) {
    console::write_line(console, "Install Aborted");
    console::end_program();
  }
  // What is left is neither yes nor no, for example an empty answer or the whole word yes, and it
  // gets the missing-files ending.
  show_missing_files_ending(console);
}

}  // namespace install
