#!/usr/bin/env bash
# Builds in release mode (the build that ships, with its hardening flags) and prints the
# project's figures (bench/bench.py): the goals as ratios to their references, then the
# details. A benchmark: it measures and prints, and never fails on a time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
tools="$root/build-release/bench-tools"
mkdir -p "$tools"
cc -O2 -o "$tools/ncurses_screens" "$root/bench/ncurses_screens.c" -lncursesw
cc -O2 -o "$tools/write_bytes" "$root/bench/write_bytes.c"
cc -O2 -o "$tools/pty_start" "$root/bench/pty_start.c"
cc -O2 -o "$tools/ask_bytes" "$root/bench/ask_bytes.c"
echo "Gazetik figures, $(date -u +%Y-%m-%d), $(nproc) cores"
python3 "$root/bench/bench.py" "$root/build-release/dist" "$tools" "$@"
echo
echo "Start-up with the C library linked in (not shipped; see the script):"
"$root/bench/static_libc_start.sh"
