#!/usr/bin/env bash
# Builds what gazetik needs and starts it: scripts/run.sh "Your BBS Name"
# Installs the Debian packages the build lacks first (scripts/needs.sh build). While it
# builds (the first run, or after the tree changed) one line on standard error shows how
# far it is, and is erased again; when everything is built, nothing is shown. A failed
# build shows its whole output.
set -euo pipefail
shopt -s lastpipe  # the progress reader runs in this shell, so it can say what it showed
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/needs.sh" build

log="$(mktemp)"
# One line, rewritten in place on a terminal; said once when standard error is a file.
say_progress() {
  if [ -t 2 ]; then
    printf '\r\033[KBuilding gazetik (first run only): %s' "$1" >&2
  elif [ "$shown" = 0 ]; then
    printf 'Building gazetik (first run only)\n' >&2
  fi
  shown=1
}

# Progress lines of Ninja ("[12/96] Building ...") and Make ("[ 12%] Building ..."); Make's
# "Built target" lines come on every run and are no work.
show_progress() {
  local line
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [[ $line =~ ^\[\ *([0-9]+/[0-9]+|[0-9]+%)\]\  && $line != *"Built target"* ]]; then
      say_progress "${BASH_REMATCH[1]}"
    fi
  done
}

shown=0
# A tree never configured says so at once: configuring takes a few seconds of its own.
if [ ! -f "$root/build/CMakeCache.txt" ]; then say_progress "configuring"; fi
status=0
{ "$root/scripts/build.sh" "$root/build" 2>&1 | show_progress; } || status=$?
if [ "$shown" = 1 ] && [ -t 2 ]; then printf '\r\033[K' >&2; fi
if [ "$status" != 0 ]; then cat "$log" >&2; fi
rm -f "$log"
if [ "$status" != 0 ]; then exit "$status"; fi
exec "$root/build/dist/gazetik" "$@"
