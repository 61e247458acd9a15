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

# shellcheck source=progress.sh
. "$root/scripts/progress.sh"
progress_label="Building gazetik (first run only)"
log="$(mktemp)"
progress_log="$log"
# A tree never configured says so at once: configuring takes a few seconds of its own.
if [ ! -f "$root/build/CMakeCache.txt" ]; then say_progress "configuring"; fi
status=0
{ "$root/scripts/build.sh" "$root/build" 2>&1 | show_progress; } || status=$?
end_progress
if [ "$status" != 0 ]; then cat "$log" >&2; fi
rm -f "$log"
if [ "$status" != 0 ]; then exit "$status"; fi
exec "$root/build/dist/gazetik" "$@"
