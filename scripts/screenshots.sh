#!/usr/bin/env bash
# Remakes the README's pictures from a real run:
#   docs/pictures/entry-screen.png  gazetik in a real xterm under Xvfb, the lines typed
#                                   into it with xdotool, as the operator left the screen
#   docs/pictures/bulletin.png      the TOWNCRY.BBS that run wrote, drawn by ansilove as
#                                   the board shows it to callers
# Installs what it lacks first (scripts/needs.sh pictures).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/needs.sh" pictures
"$root/scripts/build.sh" "$root/build" >/dev/null
gazetik="$root/build/dist/gazetik"
pictures="$root/docs/pictures"
mkdir -p "$pictures"
convert=/usr/bin/convert # ImageMagick's own, whatever else PATH holds

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Polls a command for up to 30 seconds.
wait_until() {
  for _ in $(seq 300); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "timed out waiting for: $*" >&2
  return 1
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_until test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"

mkdir "$work/board"
xterm -geometry 80x25+0+0 -fa "DejaVu Sans Mono" -fs 12 -bg black -fg "#aaaaaa" \
  -title gazetik-entry-screen \
  -e env COLORTERM=truecolor TERM=xterm-256color LANG=C.UTF-8 \
  sh -c 'cd "$1" && "$2" "Riverside BBS"; touch "$1/done"; sleep 600' sh \
  "$work/board" "$gazetik" &
pids+=($!)
window=$(xdotool search --sync --name gazetik-entry-screen | head -1)
wait_until pgrep -x gazetik
xdotool mousemove --window "$window" 200 200

lines=(
  "Welcome to the Winter Issue"
  "The board is open around the clock again."
  "New file areas: ham radio logs and BASIC games."
  "Door games: the trade-wars league starts Monday."
  ""
  "Sysop hours: 7 pm to 11 pm - page me with F10."
  "Upload ratio is now 1 to 5."
  "Thanks to all who sent in their modem settings!"
  ""
  "Next meeting: the first Saturday at the library."
  "See you on line!"
)
for line in "${lines[@]}"; do
  [ -n "$line" ] && xdotool type --delay 15 "$line"
  xdotool key Return
done
wait_until test -e "$work/board/done"
wait_until test -s "$work/board/TOWNCRY.BBS"

xwd -silent -id "$window" | "$convert" xwd:- "$pictures/entry-screen.png"
ansilove -q -t pcb -o "$pictures/bulletin.png" "$work/board/TOWNCRY.BBS" >/dev/null
ls -l "$pictures"
