#!/usr/bin/env bash
# What the 64-bit check costs a whole run: vornix against a build of the same code that writes no
# check lines and takes no checks (VORNIX_CHECK_OFF, build-bench-nocheck), encoding a 9,999,999-byte
# random file at -s 8192 and decoding its parts. One interleaved run: every round runs the four
# commands once each, in an order that turns with the round; the medians and their ratios are
# printed. Every decoded file is compared with the original.
#
#   bench/check_cost.sh              builds both in build-bench and build-bench-nocheck
#   VORNIX=a VORNIX_NOCHECK=b bench/check_cost.sh   takes these two programs instead
#   ROUNDS=30 bench/check_cost.sh    rounds (default 21, after 2 warm-up rounds)
#   SCRATCH=/some/dir                where the files go (default: a new directory in /dev/shm)
#
# Not part of the test command: it measures, it asserts no time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-4}
if [ -z "${VORNIX:-}" ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIX_TESTS=OFF >/dev/null
  cmake --build build-bench -j"$jobs" --target vornix >/dev/null
  cmake -S . -B build-bench-nocheck -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIX_TESTS=OFF -DVORNIX_CHECK_OFF=ON >/dev/null
  cmake --build build-bench-nocheck -j"$jobs" --target vornix >/dev/null
  VORNIX=$root/build-bench/vornix
  VORNIX_NOCHECK=$root/build-bench-nocheck/vornix
fi
VORNIX=$(realpath "$VORNIX")
VORNIX_NOCHECK=$(realpath "$VORNIX_NOCHECK")
rounds=${ROUNDS:-21}

if [ -z "${SCRATCH:-}" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then SCRATCH=$(mktemp -d /dev/shm/vornix-check.XXXXXX)
  else SCRATCH=$(mktemp -d); fi
  trap 'rm -rf "$SCRATCH"' EXIT
fi
mkdir -p "$SCRATCH"

python3 - "$VORNIX" "$VORNIX_NOCHECK" "$SCRATCH" "$rounds" <<'EOF'
import os, random, shutil, statistics, subprocess, sys, time

with_check, without_check, scratch, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
source = random.Random(8192).randbytes(9_999_999)
programs = {"with check": with_check, "without check": without_check}
dirs = {}
for name in programs:
    d = os.path.join(scratch, name.replace(" ", "-"))
    os.makedirs(os.path.join(d, "in"), exist_ok=True)
    with open(os.path.join(d, "BIG.BIN"), "wb") as f:
        f.write(source)
    dirs[name] = d

def run(args, cwd):
    """Wall time and processor time (user and system) of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{args} in {cwd} ended with {child.returncode}: {err.decode(errors='replace')}")
    return elapsed, usage.ru_utime + usage.ru_stime

def encode(name):
    d = dirs[name]
    for f in os.listdir(d):
        if f.startswith("BIG.L"):
            os.remove(os.path.join(d, f))
    return run([programs[name], "BIG.BIN", "-s", "8192"], d)

def decode(name):
    d = dirs[name]
    incoming = os.path.join(d, "in")
    for f in os.listdir(incoming):
        os.remove(os.path.join(incoming, f))
    for f in os.listdir(d):
        if f.startswith("BIG.L"):
            shutil.copy(os.path.join(d, f), incoming)
    # The copy is not timed: only the decode of the parts into BIG.BIN.
    t = run([programs[name], "BIG"], incoming)
    with open(os.path.join(incoming, "BIG.BIN"), "rb") as f:
        if f.read() != source:
            sys.exit(f"{name}: the decoded file is not the original")
    return t

steps = [(kind, name) for kind in ("encode", "decode") for name in programs]
times = {step: [] for step in steps}
cpu = {step: [] for step in steps}
for r in range(-2, rounds):
    # The order turns with the round, so that no command always follows the same one.
    order = steps[r % len(steps):] + steps[:r % len(steps)] if r >= 0 else steps
    for kind, name in order:
        if kind == "decode" and not any(f.startswith("BIG.L") for f in os.listdir(dirs[name])):
            encode(name)
        wall, processor = (encode if kind == "encode" else decode)(name)
        if r >= 0:
            times[(kind, name)].append(wall)
            cpu[(kind, name)].append(processor)

parts = sorted(f for f in os.listdir(dirs["with check"]) if f.startswith("BIG.L"))
print(f"9,999,999 random bytes at -s 8192: {len(parts)} parts; {rounds} interleaved rounds, medians")
for kind in ("encode", "decode"):
    a = statistics.median(times[(kind, "with check")])
    b = statistics.median(times[(kind, "without check")])
    ca = statistics.median(cpu[(kind, "with check")])
    cb = statistics.median(cpu[(kind, "without check")])
    print(f"  {kind}: wall with check {a * 1000:6.1f} ms, without {b * 1000:6.1f} ms, ratio {a / b:.3f};"
          f" processor time {ca * 1000:6.1f} ms against {cb * 1000:6.1f} ms, ratio {ca / cb:.3f}")
EOF
