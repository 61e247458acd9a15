#!/usr/bin/env bash
# Installs the Debian packages that a job needs and this machine lacks, with apt-get (as
# root, or through sudo), after saying which; installs nothing when all is there.
#
#   scripts/needs.sh build     building the programs (scripts/run.sh)
#   scripts/needs.sh test      building and running every test (scripts/test.sh)
#   scripts/needs.sh package   making the ZIP, TGZ and DEB (scripts/package.sh)
#   scripts/needs.sh pictures  remaking the README's screenshots (scripts/screenshots.sh)
#
# The one list of the project's packages: add a package to the job that needs it, as
# "package  check", where the check is a command that succeeds only when that package is
# there (not a file that another package also brings: localedef is in libc-bin, and a
# stand-in convert may be on PATH). Packages go in without their recommendations.
set -euo pipefail

build_needs=(
  "cmake           command -v cmake"
  "g++             command -v g++"
  "ninja-build     command -v ninja"
)

test_needs=(
  "${build_needs[@]}"
  "tmux            command -v tmux"
  "git             command -v git"
  "python3         command -v python3"
  "clang           command -v clang++"
  "libclang-rt-dev compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'"
  "valgrind        command -v valgrind"
  "util-linux      command -v setpriv"
  "passwd          command -v useradd"
  "e2fsprogs       command -v mkfs.ext2"
  "libgtest-dev    test -f /usr/include/gtest/gtest.h"
  "libgmock-dev    test -f /usr/include/gmock/gmock.h"
  "man-db          command -v man"
  "dpkg-dev        command -v dpkg-shlibdeps"
  "lintian         command -v lintian"
  "unzip           command -v unzip"
  "locales         test -d /usr/share/i18n/charmaps"
  "python3-pyte    /usr/bin/python3 -c 'import pyte'"
  "ansilove        command -v ansilove"
  "imagemagick     test -x /usr/bin/convert"
  "xvfb            command -v Xvfb"
  "xterm           command -v xterm"
  "xfonts-base     test -f /usr/share/fonts/X11/misc/6x13.pcf.gz"
  "x11-apps        command -v xwd"
  "xdotool         command -v xdotool"
  "strace          command -v strace"
  "rxvt-unicode    command -v urxvt"
  "stterm          command -v st"
  "screen          command -v screen"
  "mlterm          command -v mlterm"
  "fonts-dejavu-core test -f /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
  "chromium        command -v chromium"
  "python3-html5lib /usr/bin/python3 -c 'import html5lib'"
  "python3-fonttools /usr/bin/python3 -c 'import fontTools'"
)

package_needs=(
  "${build_needs[@]}"
  "dpkg-dev        command -v dpkg-shlibdeps"
)

pictures_needs=(
  "${build_needs[@]}"
  "xvfb            command -v Xvfb"
  "xterm           command -v xterm"
  "x11-apps        command -v xwd"
  "xdotool         command -v xdotool"
  "imagemagick     test -x /usr/bin/convert"
  "ansilove        command -v ansilove"
  "fonts-dejavu-core test -d /usr/share/fonts/truetype/dejavu"
)

case "${1:-}" in
  build) needs=("${build_needs[@]}") job="building the programs" ;;
  test) needs=("${test_needs[@]}") job="the tests" ;;
  package) needs=("${package_needs[@]}") job="the packages" ;;
  pictures) needs=("${pictures_needs[@]}") job="the screenshots" ;;
  *)
    echo "usage: scripts/needs.sh build|test|package|pictures" >&2
    exit 2
    ;;
esac

missing=()
for entry in "${needs[@]}"; do
  read -r package check <<<"$entry"
  # An ordinary user's PATH has no sbin folders, where useradd and mkfs live.
  PATH="$PATH:/usr/sbin:/sbin" eval "$check" >/dev/null 2>&1 || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$EUID" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "Installing with apt-get for $job: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
