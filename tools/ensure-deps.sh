#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing, and only
# when this shell may (root, apt-get present). Otherwise it says what is missing and goes on.
set -u
packages=(cmake g++ make libgtest-dev googletest libbenchmark-dev tmux python3-pyte clang libclang-rt-14-dev groff man-db)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null 2>&1 || true
  apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1 || echo "could not install all of: ${missing[*]}"
else
  echo "missing packages (install them to run every test): ${missing[*]}"
fi
exit 0
