/* The same fixed screens drawn with ncurses, as the benchmark's reference for the bytes a
 * conventional curses program sends. Built only by the benchmark. */
#define _XOPEN_SOURCE_EXTENDED 1
#include <locale.h>
#include <ncurses.h>
#include <string.h>

/* One text line of a screen. A screen is an array of these, ended by an entry with a null text,
   which is where draw stops. There is no column, as draw starts each text at the left edge. */
struct line {
  int row;
  int colour; /* PC colour number */
  const char* text;
};

/* In UTF-8 each of these characters takes three bytes, so curses needs the locale that main sets
   to draw them as single cells. */
static const char rule47[] = "═══════════════════════════════════════════════";
static const char rule65[] = "   ═════════════════════════════════════════════════════════════════";

static const struct line usage[] = {{1, 15, "Towncry Generator"},
                                    {2, 15, "Zorbek Shareware"},
                                    {3, 15, "Usage: GAZETIK <BBS NAME>, <INFO>"},
                                    {4, 15, "BBS NAME= Your BBS Name used for making newsletter"},
                                    {5, 15, "INFO= Displays information about this program"},
                                    {0, 0, 0}};

static const struct line info[] = {
    {1, 10, "Software Name: ZORBEK NEWSLETTER GENERATOR"},
    {2, 10, "Version: 1.0 Beta 1"},
    {3, 10, "Compiled using: GCC 12.2.0"},
    {4, 10, "Compiled Date: 4/10/97"},
    {5, 10, "Programmer: Tovrelle"},
    {6, 10, "For use with: TriBBS Software"},
    {7, 10, "---------------------------------------"},
    {8, 11, "Other Stats And Stuff"},
    {9, 11, "---------------------------------------"},
    {10, 11, "Cans of Pepsi consumed during software writing: 21 1/2"},
    {11, 11, "Number of headaches: 1 (Took Asprin All Better Now)"},
    {12, 11, "Number of lbs. Lost during software writing: 3 lbs"},
    {13, 11, "Number of Programming Languages used to write program: 3"},
    {14, 11, "PB&J Sandwatches consumed: 5 1/2 (Dog took the other 1/2) (Damn Dog!)"},
    {15, 11, "Number of phone calls answered(Voice): 7"},
    {16, 11, "Number of phone calls made: 1"},
    {17, 11, "Lines of code in this version: 115 actually 80 of important stuff"},
    {18, 11, "Try GAZETIK.EXE PEPSI for something interesting :)"},
    {0, 0, 0}};

static const struct line pepsi[] = {
    {1, 12, "Contains:"},
    {2, 15, "Carbonated water, high fructose corn syrup and/or sugar carmel color,"},
    {3, 15, "phosphoric acid caffeine, citric acid and natural flavors."},
    {6, 11, "Now Thats Quility Education!"},
    {7, 11, "btw does the and/or make any sence to you? And is 'including'"},
    {8, 11, "and or is saying one or the other. Hehe.. funny! To me anyways :)"},
    {0, 0, 0}};

static const struct line entry[] = {{1, 15, "Zorbek TriBBS Bulletin Generator Vesion 1.0 Beta 1"},
                                    {3, 15, rule47},
                                    {5, 15, "Enter Heading Of NewsLetter"},
                                    {6, 14, "1>"},
                                    {0, 0, 0}};

static const struct line intro[] = {
    {1, 15, "This Will Install Zorbek News Generator 1.0 on your PC"},
    {3, 15, "Make sure that everything is included before you start"},
    {4, 15, "Files should be in the /home/sysop/dist directory:"},
    {6, 11, "INSTALL.EXE"},
    {7, 11, "GAZETIK.EXE"},
    {8, 11, "GAZETIK.DOC"},
    {9, 11, "README.DOC"},
    {11, 15, "If you don't please abort this install!"},
    {0, 0, 0}};

/* PC colour numbers to curses colours (PC 1 is blue, curses 1 is red). */
static const short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                      COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

/* Sets the attributes afresh for each line, so no colour carries over from the one before. The
   colour pairs must exist already, and cells outside the texts stay as they were, which is why
   main erases first. */
static void draw(const struct line* lines) {
  for (const struct line* l = lines; l->text; ++l) {
    int pc = l->colour;
    /* PC colours 8 to 15 are the bright forms of 0 to 7. The pairs cover just the eight base
       colours, so bold carries the brightness. */
    attr_t bright = pc >= 8 ? A_BOLD : A_NORMAL;
    /* Curses keeps pair 0 for the default colours, hence the 1 added. The low three bits pick the
       base colour: 12 gives pair 5, red, with bold, and 15 gives pair 8, white, with bold. */
    attrset(COLOR_PAIR(1 + (pc & 7)) | bright);
    mvaddstr(l->row - 1, 0, l->text);
  }
}

int main(int argc, char** argv) {
  /* Without an argument, or with a name that matches none below, the info screen is drawn. */
  const char* name = argc > 1 ? argv[1] : "info";
  const struct line* lines = info;
  if (!strcmp(name, "usage")) lines = usage;
  if (!strcmp(name, "pepsi")) lines = pepsi;
  if (!strcmp(name, "entry")) lines = entry;
  if (!strcmp(name, "intro")) lines = intro;
  if (!strcmp(name, "rule65")) lines = entry; /* keeps rule65 referenced */
  (void)rule65;
  /* Must come before initscr, as ncurses takes the character encoding from the locale. */
  setlocale(LC_ALL, "");
  initscr();
  start_color();
  /* Pair 1 + i holds PC colour i on black, the numbering draw relies on. init_pair needs
     start_color to have run. */
  for (short i = 0; i < 8; ++i) init_pair(1 + i, pc_to_curses[i], COLOR_BLACK);
  erase();
  draw(lines);
  /* Until here the text is only in curses's window in memory; this sends it to the terminal. */
  refresh();
  endwin();
  return 0;
}
