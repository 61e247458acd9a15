#!/usr/bin/env bash
# Makes the packages from a Release build, stripped, into build-release/packages/:
#   gazetik-VERSION.zip, gazetik-VERSION.tar.gz   the distribution folder
#   gazetik_VERSION_ARCH.deb                      the system install
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/needs.sh" package
"$root/scripts/build.sh" "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  >/dev/null
cd "$root/build-release"
cpack -B "$root/build-release/packages" >/dev/null
rm -rf "$root/build-release/packages/_CPack_Packages"
ls -l "$root/build-release/packages"
