#!/usr/bin/env bash
# Makes the packages from a Release build, stripped, into build-release/packages/:
#   gazetik-VERSION.zip, gazetik-VERSION.tar.gz   the distribution folder
#   gazetik_VERSION_ARCH.deb                      the system install
# While it builds and packs, one line on standard error shows how far it is, and is erased
# again; a failure shows the whole output of the step that failed.
set -euo pipefail
shopt -s lastpipe  # the progress reader runs in this shell, so it can say what it showed
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/needs.sh" package

# shellcheck source=progress.sh
. "$root/scripts/progress.sh"
progress_label="Making the packages"
progress_log="$(mktemp)"
trap 'rm -f "$progress_log"' EXIT
fail() {
  end_progress
  cat "$progress_log" >&2
  exit "$1"
}

say_progress "configuring"
status=0
{ "$root/scripts/build.sh" "$root/build-release" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF 2>&1 | show_progress; } || status=$?
if [ "$status" != 0 ]; then fail "$status"; fi

say_progress "packing the ZIP, TGZ and DEB"
cd "$root/build-release"
cpack -B "$root/build-release/packages" >>"$progress_log" 2>&1 || fail $?
rm -rf "$root/build-release/packages/_CPack_Packages"
end_progress
ls -l "$root/build-release/packages"
