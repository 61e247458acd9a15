#!/usr/bin/env bash
# Builds what gazetik needs and starts it: scripts/run.sh "Your BBS Name"
# Installs the Debian packages the build lacks first (scripts/needs.sh build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/needs.sh" build
"$root/scripts/build.sh" "$root/build" >/dev/null
exec "$root/build/dist/gazetik" "$@"
