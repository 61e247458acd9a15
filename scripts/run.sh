#!/usr/bin/env bash
# Builds what gazetik needs and starts it: scripts/run.sh "Your BBS Name"
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" "$root/build" -DGAZETIK_TESTS=OFF >/dev/null
exec "$root/build/dist/gazetik" "$@"
