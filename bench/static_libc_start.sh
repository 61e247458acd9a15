#!/usr/bin/env bash
# What linking the C library in would give the start-up: gazetik linked again from the
# release build's own objects as a static PIE (the same flags otherwise), timed against the
# bare write on one core beside the shipped build. Not a build that ships: a character set
# that needs one of iconv's modules (CP437 among them) is then converted by a second C
# library that the module brings along and whose locale is never set, so the locale's own
# transliteration is lost (a board named Erdős gets Erd?s); the C library's fixes would
# need a rebuild to arrive; and each program is three times the size.
#   bench/static_libc_start.sh [CORE]   (after scripts/bench.sh, which builds the tools)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-release"
tools="$build/bench-tools"
core=${1:-$(python3 -c "import sys; sys.path.insert(0, '$root/bench'); import bench; print(bench.quietest_core())")}
if [ ! -f "$build/build.ninja" ]; then
  echo "the static link is taken from a Ninja build's commands; $build is not one" >&2
  exit 1
fi
static=$(mktemp /tmp/gazetik-static.XXXXXX)
trap 'rm -f "$static"' EXIT
link=$(cd "$build" && ninja -t commands dist/gazetik | tail -1)
# -static-libstdc++ and -static-libgcc would bring libc.so back as a needed library.
link=${link//-static-libstdc++ -static-libgcc /}
link=${link// -pie / -static-pie }
link=${link//-o dist\/gazetik /-o $static }
(cd "$build" && eval "$link")
if readelf -d "$static" | grep -q NEEDED; then
  echo "the static link still needs shared libraries" >&2
  exit 1
fi
echo "core $core; medians of the ratios to the bare write, 9 interleaved runs of 51 pairs"
for _ in $(seq 9); do
  echo "shipped $(taskset -c "$core" "$tools/pty_start" 51 "$tools/write_bytes" "$build/dist/gazetik" INFO)"
  echo "static $(taskset -c "$core" "$tools/pty_start" 51 "$tools/write_bytes" "$static" INFO)"
done | python3 -c '
import statistics, sys
runs = {}
for line in sys.stdin:
    name, first, total, floor_first, floor_total = line.split()[:5]
    runs.setdefault(name, []).append((float(first) / float(floor_first),
                                      float(total) / float(floor_total)))
for name, ratios in runs.items():
    print(f"{name:8} first frame {statistics.median(r[0] for r in ratios):.2f}  "
          f"exit {statistics.median(r[1] for r in ratios):.2f}")
'
