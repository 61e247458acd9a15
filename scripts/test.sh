#!/usr/bin/env bash
# Builds and runs every test: once as released, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then each fuzz target for a few seconds (clang, build-fuzz).
# Installs the Debian packages the tests lack first (scripts/needs.sh test).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/needs.sh test
jobs=$(nproc)
status=0
for variant in build-test build-asan build-fuzz; do
  options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON)
  [ "$variant" = build-asan ] && options=(-DCMAKE_BUILD_TYPE=Debug -DGAZETIK_SANITIZE=ON
    -DBUILD_TESTING=ON)
  [ "$variant" = build-fuzz ] && options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DGAZETIK_FUZZ=ON -DBUILD_TESTING=OFF)
  echo "== $variant"
  scripts/build.sh "$variant" "${options[@]}"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$variant" --output-on-failure --no-tests=error -j "$jobs" || status=1
done
exit $status
