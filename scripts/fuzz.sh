#!/usr/bin/env bash
# Runs one fuzz target for a while: fuzz.sh TARGET SECONDS [libFuzzer options...]
# Targets: fuzz_line_editor fuzz_take_string_item fuzz_cp437 fuzz_dos_path fuzz_batch_line
# fuzz_display_codes fuzz_bulletin_reading fuzz_editor.
# New inputs go to build-fuzz/fuzz/corpus/TARGET, crashes to build-fuzz/fuzz/artifacts/TARGET;
# the committed seeds in fuzz/corpus/TARGET are only read.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
dir=build-fuzz
if [ ! -f "$dir/CMakeCache.txt" ]; then
  generator=()
  if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DGAZETIK_FUZZ=ON -DBUILD_TESTING=OFF \
    >/dev/null
fi
cmake --build "$dir" --target "$target"
root=$(pwd)
work="$root/$dir/fuzz/corpus/$target"
artifacts="$root/$dir/fuzz/artifacts/$target"
mkdir -p "$work" "$artifacts"
cd "$dir/fuzz"  # where -jobs leaves its fuzz-N.log files
exec "./$target" -max_total_time="$seconds" -timeout=5 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$@" "$work" "$root/fuzz/corpus/$target"
