#!/usr/bin/env bash
# Installs the Debian packages that the build and every test need, only those that are missing.
# Exits 0 when all of them are there afterwards, and 1 with the list of what is missing otherwise:
# when this shell may not install (not root, no apt-get), or when an install fails.
set -u
base_packages=(cmake g++ make libgtest-dev googletest libbenchmark-dev tmux python3 less strace clang groff man-db)

# The fuzzer and sanitizer runtimes of the clang that package clang brings on this release
# (libclang-rt-14-dev on Debian 12): from the clang installed, else from the package lists.
clang_runtime() {
  local major=
  if command -v clang >/dev/null; then
    major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\)\..*/\1/p' | head -n 1)
  fi
  [ -n "$major" ] || major=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
  echo "libclang-rt-${major:-14}-dev"
}
packages=("${base_packages[@]}" "$(clang_runtime)")

missing_packages() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

command -v dpkg-query >/dev/null || {
  echo "ensure-deps: no dpkg-query here; install by hand: ${packages[*]}" >&2
  exit 1
}
mapfile -t missing < <(missing_packages)
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
  echo "ensure-deps: missing packages: ${missing[*]}" >&2
  echo "ensure-deps: install them as root (apt-get install ${missing[*]}) and run again" >&2
  exit 1
fi

echo "ensure-deps: installing ${missing[*]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
export DEBIAN_FRONTEND=noninteractive
# A failed update may still leave a usable package list; the install says whether it was.
apt-get update -qq >"$log" 2>&1 || echo "ensure-deps: apt-get update failed; trying the package lists at hand" >&2
# With the lists in place the runtime of this release's clang is known.
packages=("${base_packages[@]}" "$(clang_runtime)")
mapfile -t missing < <(missing_packages)
if ! apt-get install -y -qq "${missing[@]}" >>"$log" 2>&1; then
  echo "ensure-deps: apt-get install failed for: ${missing[*]}" >&2
  tail -n 20 "$log" | sed 's/^/  /' >&2
  exit 1
fi
mapfile -t still < <(missing_packages)
if [ ${#still[@]} -ne 0 ]; then
  echo "ensure-deps: still missing after the install: ${still[*]}" >&2
  exit 1
fi
echo "ensure-deps: installed ${missing[*]}"
