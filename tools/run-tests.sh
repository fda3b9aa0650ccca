#!/usr/bin/env bash
# Builds and runs every test, warnings as errors: the plain build, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and built by clang.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}  # JOBS=n on a shared machine, here and in the scripts it calls
export JOBS=$jobs

tools/ensure-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIX_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVORNIX_SANITIZE=ON -DVORNIX_WERROR=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$jobs")

# The same suite built by clang, warnings as errors too, where clang is installed.
if command -v clang++ >/dev/null; then
  CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIX_WERROR=ON >/dev/null
  cmake --build build-clang -j"$jobs"
  (cd build-clang && ctest --output-on-failure -j"$jobs")
else
  echo "clang++ missing: the clang build skipped"
fi

# Every parser of outside input under the fuzzer for a bounded time (seconds per target; all at once).
if command -v clang++ >/dev/null; then
  tools/run-fuzz.sh "${VORNIX_FUZZ_SECONDS:-30}"
else
  echo "clang++ missing: fuzzing skipped"
fi

# The Debian package, installed and run once, when this shell may install packages.
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null && ! dpkg-query -W vornix >/dev/null 2>&1; then
  tools/check-package.sh
else
  echo "package check skipped (needs root, apt-get, and no vornix package installed)"
fi
