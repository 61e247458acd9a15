/*
 * Writes two fixed screens as runs of lines, each run in the colour set just before it. Both
 * screens clear first and finish in console::end_program, so control does not come back to their
 * caller. The information screen has one line that varies with the build, which
 * compiled_using_line puts together from the compiler's predefined macros.
 */
#include "news/screens.h"

#include <initializer_list>
#include <string_view>

#include "console/colours.h"
#include "console/program.h"
#include "news/call_sites.h"

namespace news {

namespace {

namespace colour = console::colour;

constexpr std::string_view kRule39 = "---------------------------------------";

// The views only borrow their text, so whatever they point to, such as the caller's compiled_using
// string, must live until this returns.
void write_lines(console::TextConsole& console, std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) console::write_line(console, line);
}

// Clang defines __GNUC__ as well, so it has to be tested first or it would be reported as GCC. The
// version macros are string literals, joined to the name before them at compile time.
std::string compiler_name() {
#if defined(__clang__)
  return "Clang " __clang_version__;
#elif defined(__GNUC__)
  return "GCC " __VERSION__;
#else
  return "an unknown C++ compiler";
#endif
}

}  // namespace

std::string compiled_using_line() {
  // The version text can end in blanks, which are cut here so that the line ends at its last
  // visible character. The empty() test comes first because back() on an empty string is
  // undefined.
  std::string name = compiler_name();
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return "Compiled using: " + name;
}

void show_information_screen(console::TextConsole& console) {
  console.clear_screen();
  console.set_foreground(colour::light_green, site::info_first_colour);
  const std::string compiled_using = compiled_using_line();
  write_lines(console, {"Software Name: ZORBEK NEWSLETTER GENERATOR", "Version: 1.0 Beta 1",
                        compiled_using, "Compiled Date: 4/10/97", "Programmer: Tovrelle",
                        "For use with: TriBBS Software", kRule39});
  console.set_foreground(colour::light_cyan, site::info_second_colour);
  write_lines(console, {
                           "Other Stats And Stuff",
                           kRule39,
                           "Cans of Pepsi consumed during software writing: 21 1/2",
                           "Number of headaches: 1 (Took Asprin All Better Now)",
                           "Number of lbs. Lost during software writing: 3 lbs",
                           "Number of Programming Languages used to write program: 3",
                           "PB&J Sandwatches consumed: 5 1/2 (Dog took the other 1/2) (Damn Dog!)",
                           "Number of phone calls answered(Voice): 7",
                           "Number of phone calls made: 1",
                           "Lines of code in this version: 115 actually 80 of important stuff",
                           "Try GAZETIK.EXE PEPSI for something interesting :)",
                       });
  // The function is declared [[noreturn]], so this call must stay last on every path: falling off
  // the end would be undefined behaviour.
  console::end_program();
}

void show_pepsi_screen(console::TextConsole& console) {
  console.clear_screen();
  console.set_foreground(colour::light_red, site::pepsi_heading_colour);
  write_lines(console, {"Contains:"});
  // The ingredients get their own colour between the heading's and the remark's, so each of the
  // three runs needs its own write_lines call.
  console.set_foreground(colour::white, site::pepsi_ingredients_colour);
  write_lines(console, {"Carbonated water, high fructose corn syrup and/or sugar carmel color,",
                        "phosphoric acid caffeine, citric acid and natural flavors.", "", ""});
  console.set_foreground(colour::light_cyan, site::pepsi_remark_colour);
  write_lines(console, {"Now Thats Quility Education!",
                        "btw does the and/or make any sence to you? And is 'including'",
                        "and or is saying one or the other. Hehe.. funny! To me anyways :)"});
  console::end_program();
}

}  // namespace news
