"""Writing a bulletin the way an operator does: gazetik started in a pane's shell, the
heading and ten lines typed at its prompts."""


def type_newsletter(pane, command, lines):
    """Clears the pane, runs `command` (gazetik and its board name) in its shell, types each
    of `lines` with Enter once the heading prompt shows, and waits for the command to end;
    its CommandResult."""
    pending = pane.type_command(f"clear; {command}")
    pane.wait_for(lambda s: s.row_text(6).startswith("1>") and s.cursor_visible,
                  what="the heading prompt")
    pane.send_keys("".join(line + "\r" for line in lines))
    return pane.wait_command(pending)
