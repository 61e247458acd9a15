#!/usr/bin/env bash
# Runs the whole suite (scripts/test.sh) as an ordinary user, as a developer without root
# runs it: a throwaway user is made, a copy of the tree owned by it is built and tested
# under that user's id, then the user, its copy and its home are removed again.
#
#   scripts/test_as_user.sh [TREE]     as root; tests TREE (default this one); CI, TZ and
#                                      the locale settings pass through
#   KEEP=1 scripts/test_as_user.sh     keeps the copy (and its build logs) for a look after
#
# At the end it lists every test that skipped, from each build's CTest log.
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
if [ "$(id -u)" -ne 0 ]; then
  echo "test_as_user.sh makes a throwaway user: run it as root" >&2
  exit 2
fi

user="gzt$$"
work="$(mktemp -d /tmp/gazetik-as-user.XXXXXX)"
chmod 755 "$work"

cleanup() {
  # Whatever the run left running under the throwaway user, by process id (a zombie only
  # waits for its parent to collect it).
  local pid
  for pid in $(ps -u "$user" -o pid=,stat= 2>/dev/null | awk '$2 !~ /^Z/ { print $1 }'); do
    echo "left running by the tests: $(ps -o pid=,args= -p "$pid" || true)" >&2
    kill -KILL "$pid" 2>/dev/null || true
  done
  userdel "$user" 2>/dev/null || true
  if [ "${KEEP:-}" = 1 ]; then
    echo "kept: $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

useradd --no-create-home --home-dir "$work/home" --shell /bin/sh --user-group "$user"
mkdir -m 700 "$work/home"
# The working tree as it stands (uncommitted changes too), without build directories.
mkdir "$work/tree"
tar -C "$root" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$work/tree" -xf -
chown -R "$user:$user" "$work/home" "$work/tree"

passed=()
for name in CI TZ LANG LC_ALL LC_CTYPE; do
  [ -n "${!name+set}" ] && passed+=("$name=${!name}")
done
status=0
setpriv --reuid="$user" --regid="$user" --init-groups --reset-env \
  env PATH=/usr/local/bin:/usr/bin:/bin "${passed[@]}" \
  bash -c 'cd "$1" && scripts/test.sh' _ "$work/tree" || status=$?

echo "== skipped as $user"
for log in "$work"/tree/build-*/Testing/Temporary/LastTest.log; do
  [ -f "$log" ] || continue
  variant="$(basename "$(dirname "$(dirname "$(dirname "$log")")")")"
  # GoogleTest gives the reason on the line after "file:line: Skipped"; unittest on its own
  # line, after a line with the test's name when the test has a docstring.
  awk -v v="$variant" 'reason { print v ":   " $0; reason = 0 }
    /: Skipped$/ { print v ": " $0; reason = 1 }
    /\.\.\. skipped / { print v ": " ($0 ~ /^test/ ? "" : named " ") $0 }
    { named = $0 ~ /^test[^ ]* \(.*\)$/ ? $0 : "" }' "$log"
done
echo "== scripts/test.sh as $user: exit status $status"
exit $status
