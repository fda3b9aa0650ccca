#!/usr/bin/env bash
# Builds the Debian package in its own build directory, installs it with apt-get, runs the installed
# /usr/bin/vornix through an encode and a decode of a small file, checks that man finds the page, and
# removes the package again. Needs root (apt-get). Usage: tools/check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-package}
case $build in /*) ;; *) build=$root/$build ;; esac

if [ "$(id -u)" != 0 ]; then
  echo "check-package: needs root to install the package with apt-get" >&2
  exit 1
fi
tools/ensure-deps.sh

if dpkg-query -W -f='${Status}' vornix 2>/dev/null | grep -q "install ok installed"; then
  echo "check-package: a vornix package is installed already; remove it first (apt-get remove vornix)" >&2
  exit 1
fi

echo "== build the package in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORNIX_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target vornix >/dev/null
rm -f "$build"/vornix_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/vornix_*.deb)
[ -f "${debs[0]}" ] || { echo "check-package: cpack made no vornix_*.deb" >&2; exit 1; }
deb=${debs[0]}
echo "   $(basename "$deb")"
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\):/   \1:/p'

scratch=$(mktemp -d)
installed=0
cleanup() {
  rm -rf "$scratch"
  if [ "$installed" = 1 ]; then
    echo "== remove the package"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq vornix >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

echo "== install it with apt-get"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
installed=1
[ -x /usr/bin/vornix ] || { echo "check-package: /usr/bin/vornix is missing after the install" >&2; exit 1; }

echo "== encode and decode with /usr/bin/vornix"
mkdir "$scratch/sender" "$scratch/receiver"
head -c 50000 /dev/urandom >"$scratch/sender/SAMPLE.BIN"
(cd "$scratch/sender" && /usr/bin/vornix SAMPLE.BIN </dev/null >/dev/null)
cp "$scratch"/sender/SAMPLE.L* "$scratch/receiver/"
(cd "$scratch/receiver" && /usr/bin/vornix SAMPLE </dev/null >/dev/null)
cmp "$scratch/sender/SAMPLE.BIN" "$scratch/receiver/SAMPLE.BIN"
echo "   $(ls "$scratch/sender" | grep -c '\.L..$') parts, restored file equal to the original"

echo "== man finds the page"
page=$(man -w vornix)
case $page in
  /usr/share/man/man1/vornix.1*) echo "   $page" ;;
  *) echo "check-package: man -w vornix gave '$page'" >&2; exit 1 ;;
esac

cleanup
installed=0
trap - EXIT
if [ -e /usr/bin/vornix ]; then
  echo "check-package: /usr/bin/vornix is still there after the removal" >&2
  exit 1
fi
echo "check-package: ok"
