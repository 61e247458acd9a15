#!/usr/bin/env bash
# COPY against cp on the same disk: 2,000 files of 4 KiB, and one file of 256 MiB.
# Runs alternate (cp, COPY, cp, COPY, ...) so that both see the same cache and disk state;
# each run starts after a sync, with an empty destination. Prints the median times and
# the ratio COPY/cp (below 1 means COPY was faster).
#
#   bench/copy_bench.sh [gzcommand] [work-dir] [rounds]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
gzcommand="$(realpath "${1:-$root/build-interp/dist/gzcommand}")"
base="${2:-/tmp}"
rounds="${3:-5}"
[ -x "$gzcommand" ] || { echo "no gzcommand at $gzcommand" >&2; exit 1; }

work="$(mktemp -d "$base/copy_bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/small" "$work/large"
for i in $(seq -w 1 2000); do head -c 4096 /dev/urandom >"$work/small/F$i.DAT"; done
head -c $((256 << 20)) /dev/urandom >"$work/large/BIG.DAT"

# Seconds taken by the command in "$@", destination emptied and disk synced first.
timed() {
  rm -rf "$work/out" && mkdir "$work/out" && sync
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# bench NAME CP-COMMAND... -- COPY-COMMAND...
bench() {
  local name=$1; shift
  local cp_cmd=() copy_cmd=()
  while [ "$1" != "--" ]; do cp_cmd+=("$1"); shift; done
  shift
  copy_cmd=("$@")
  local cp_times=() copy_times=()
  cd "$work"
  for _ in $(seq "$rounds"); do
    cp_times+=("$(timed "${cp_cmd[@]}")")
    copy_times+=("$(timed "${copy_cmd[@]}")")
  done
  local cp_median copy_median
  cp_median=$(printf '%s\n' "${cp_times[@]}" | median)
  copy_median=$(printf '%s\n' "${copy_times[@]}" | median)
  printf '%-22s cp %8.4f s   COPY %8.4f s   ratio COPY/cp %.2f\n' \
    "$name" "$cp_median" "$copy_median" "$(echo "$copy_median / $cp_median" | bc -l)"
}

echo "gzcommand: $gzcommand"
echo "work dir:  $work ($(df -T "$work" | awk 'NR==2 {print $2}')), $rounds rounds each"
bench "2000 files of 4 KiB" cp -r small/. out/ -- "$gzcommand" /C 'COPY small\*.* out'
bench "1 file of 256 MiB" cp large/BIG.DAT out/ -- "$gzcommand" /C 'COPY large\BIG.DAT out'
