/*
 * Runs an editing session over a fixed set of lines: each round takes a run of typed text or one
 * key, applies it to the current line and redraws that line into the screen's grid. Drawing
 * changes only the grid; the device gets it with the next frame presented. Keys that mean save,
 * end or preview are picked out before the editing keys. The editor keeps a reference to the setup
 * and calls its functions to build and store the bytes, so the setup must outlive the session.
 */
#include "gzedit/editor.h"

#include <array>
#include <cstdint>

#include "console/editable_line.h"
#include "gzedit/editor_screen.h"
#include "terminal/keys.h"
#include "terminal/signals.h"
#include "viewer/display_walk.h"
#include "viewer/terminal_view.h"

namespace gzedit {

namespace {

namespace key = host::key;

constexpr std::uint8_t kCtrlP = 0x10;
constexpr std::uint8_t kCtrlQ = 0x11;
constexpr std::uint8_t kCtrlS = 0x13;

namespace scan = host::scan;

constexpr const char* kQuestion = "Save changes (Y/N)?";
// Where the cursor rests when the editor ends: below the key help, so the screen stays.
constexpr int kRestRow = 24;

enum class Command { none, save, end, preview };

// A scan code counts only when the key has no character, so a character key is never taken for a
// function key through its scan code.
Command command_of(const host::KeyStroke& key) {
  if (key.character == kCtrlS || (key.character == key::kNone && key.scan == scan::kF2)) {
    return Command::save;
  }
  if (key.character == kCtrlQ || (key.character == key::kNone && key.scan == scan::kF10)) {
    return Command::end;
  }
  if (key.character == kCtrlP || (key.character == key::kNone && key.scan == scan::kF5)) {
    return Command::preview;
  }
  return Command::none;
}

// Bytes from 0x80 up pass as well, so the upper half of the code page can be typed.
bool is_text_byte(std::uint8_t character) {
  return character >= 0x20 && character != key::kDelete;
}

class Editor {
 public:
  Editor(host::ConsoleDevice& device, const EditorSetup& setup)
      : device_(device),
        setup_(setup),
        screen_(setup.title, setup.file_line),
        unsaved_(setup.unsaved) {
    lines_[0] = console::EditableLine(setup.text.heading);
    for (std::size_t i = 0; i < board::kBodyLines; ++i) {
      lines_[i + 1] = console::EditableLine(setup.text.body_lines[i]);
    }
    // With its cursor home, each line is first shown from its first byte, however long it is.
    for (std::size_t i = 0; i < kEditedLines; ++i) {
      lines_[i].move_home();
      screen_.show_line(i, lines_[i]);
    }
  }

  void run() {
    present();
    while (edit_once()) {
    }
    present_at(kRestRow, 1, false);
  }

 private:
  // One key or one run of typed text; false once the editor ends.
  bool edit_once() {
    // A break ends the session before the unsaved flag is looked at, so no question is asked.
    if (host::take_break_request()) return false;
    // While keys are still waiting no frame is sent, so a burst of input is drawn once at its end.
    if (!device_.key_waiting()) present();
    const std::size_t room = line().room();
    // The room left is the limit for the run: with 5 bytes free, 5 is passed. With none free the
    // limit is SIZE_MAX instead of 0, so the waiting text is taken off the queue and dropped
    // rather than left there.
    if (const std::string run = device_.take_text(room > 0 ? room : SIZE_MAX); !run.empty()) {
      if (room > 0) type(run);
      return true;
    }
    const std::optional<host::KeyStroke> key = device_.wait_key();
    // Going round again lets the break request be looked at.
    if (!key) return true;
    switch (command_of(*key)) {
      case Command::save:
        save();
        return true;
      case Command::end:
        // ask_to_save answers whether the editor ends, while this method answers whether it goes
        // on, hence the negation.
        return !unsaved_ ? false : !ask_to_save();
      case Command::preview:
        return preview();
      case Command::none:
        break;
    }
    act(*key);
    return true;
  }

  // Enter and Backspace carry characters, so they are handled before the general character case;
  // other control bytes fall through it and do nothing. The scan code is consulted only when there
  // is no character.
  void act(const host::KeyStroke& key) {
    if (key.character == key::kEnter || key.character == key::kLineFeed) return go_to(current_ + 1);
    if (key.character == key::kBackspace) return edit(&console::EditableLine::erase_before);
    if (key.character != key::kNone) {
      if (is_text_byte(key.character)) type(std::string(1, static_cast<char>(key.character)));
      return;
    }
    switch (key.scan) {
      case scan::kLackingCharacter:
        return device_.bell();  // a character the code page lacks is not taken
      case scan::kUp:
        // The index is unsigned, so 0 - 1 would wrap; on the heading the target is the heading
        // itself, which go_to ignores.
        return go_to(current_ > 0 ? current_ - 1 : 0);
      case scan::kDown:
        // From the last line, index 10, this asks for 11, which go_to refuses, so the cursor
        // stays.
        return go_to(current_ + 1);
      case scan::kPageUp:
        return go_to(0);
      case scan::kPageDown:
        return go_to(kEditedLines - 1);
      case scan::kLeft:
        return move(&console::EditableLine::move_left);
      case scan::kRight:
        return move(&console::EditableLine::move_right);
      case scan::kHome:
        return move(&console::EditableLine::move_home);
      case scan::kEnd:
        return move(&console::EditableLine::move_end);
      case scan::kDelete:
        return edit(&console::EditableLine::erase_at);
      default:
        return;
    }
  }

  console::EditableLine& line() { return lines_[current_]; }

  // A full line takes no more, as gazetik's: the bytes are dropped without a sound.
  void type(std::string_view bytes) {
    if (line().insert(bytes)) changed();
  }

  // The operation returns whether it changed the line; a Backspace with nothing to erase leaves
  // the unsaved flag and the message alone.
  void edit(bool (console::EditableLine::*operation)()) {
    if ((line().*operation)()) changed();
  }

  void move(bool (console::EditableLine::*operation)()) {
    if ((line().*operation)()) screen_.show_line(current_, line());
  }

  void changed() {
    unsaved_ = true;
    screen_.show_line(current_, line());
    // The first change clears an old message, so "Saved." does not stay beside text that is no
    // longer saved.
    if (message_shown_) show_message("", Tone::plain);
  }

  // The cursor keeps its column on the other line, as far as that line goes; the line's
  // view stays where it was, so only the cursor moves.
  void go_to(std::size_t index) {
    if (index >= kEditedLines || index == current_) return;
    // The column has to be taken before current_ changes, because line() follows current_.
    const int column = screen_.cursor_column(current_, line());
    current_ = index;
    line().move_to(screen_.position_under(current_, column));
    screen_.show_line(current_, line());
  }

  // Undoes the constructor's layout: index 0 is the heading, and body line i sits at i + 1.
  board::NewsletterText text() const {
    board::NewsletterText text;
    text.heading = lines_[0].text();
    for (std::size_t i = 0; i < board::kBodyLines; ++i) text.body_lines[i] = lines_[i + 1].text();
    return text;
  }

  // On failure the unsaved flag stays set, so ending the editor will still ask.
  bool save() {
    const host::DosError error = setup_.save(setup_.bytes(text()));
    if (error == 0) {
      unsaved_ = false;
      show_message("Saved.", Tone::good);
      return true;
    }
    show_message(std::string("Not saved: ") + setup_.meaning(error) + " (error " +
                     std::to_string(static_cast<int>(error)) + ")",
                 Tone::bad);
    return false;
  }

  // True when the editor ends: Y saved, N, or a break; Esc goes back to the lines.
  bool ask_to_save() {
    show_message(kQuestion, Tone::question);
    for (;;) {
      // One blank column is left after the question: its 19 characters make message_end 20, and
      // the cursor goes to column 21.
      present_at(EditorScreen::message_row(), screen_.message_end() + 1, true);
      if (host::take_break_request()) return true;
      const std::optional<host::KeyStroke> key = device_.wait_key();
      if (!key) continue;
      const std::uint8_t c = key->character;
      // If this save fails the answer is false: the editor stays open with the error on the
      // message row and the text still in its lines.
      if (c == 'y' || c == 'Y') return save();
      if (c == 'n' || c == 'N') return true;
      if (c == key::kEsc) {
        show_message("", Tone::plain);
        return false;
      }
    }
  }

  // The bulletin as callers will see it; false when a break ended it.
  bool preview() {
    // The bytes come from the lines as they stand, saved or not, and nothing is written to the
    // file.
    const std::string bytes = setup_.bytes(text());
    const bool broken = viewer::show_display(viewer::whole_file(bytes), device_, setup_.prompt_row);
    return !broken;
  }

  void show_message(std::string_view text, Tone tone) {
    screen_.show_message(text, tone);
    // Remembered so that changed() redraws the message row only when there is something to clear.
    message_shown_ = !text.empty();
  }

  void present() {
    present_at(screen_.cursor_row(current_), screen_.cursor_column(current_, line()), true);
  }

  void present_at(int row, int column, bool cursor_visible) {
    device_.present(
        host::Frame{screen_.grid(), row, column, cursor_visible, 0, setup_.retrace_sync});
  }

  host::ConsoleDevice& device_;
  const EditorSetup& setup_;
  EditorScreen screen_;
  std::array<console::EditableLine, kEditedLines> lines_;
  std::size_t current_ = 0;
  bool unsaved_ = false;
  bool message_shown_ = false;
};

}  // namespace

void run_editor(host::ConsoleDevice& device, const EditorSetup& setup) {
  Editor(device, setup).run();
}

}  // namespace gzedit
