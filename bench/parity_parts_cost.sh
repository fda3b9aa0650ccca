#!/usr/bin/env bash
# What parity parts cost: encoding a 2,000,000-byte random file in parts of 200 lines (139 parts; SIZE
# and LINES choose others) at
# -p 0 and at -p 2, decoding the parts that came whole at both, and at -p 2 decoding with two parts
# lost (the rebuild). One interleaved run: every round runs the five commands once each, in an order
# that turns with the round; medians, their ratios and the size of what is sent are printed. Every
# decoded file is compared with the original.
#
#   bench/parity_parts_cost.sh            builds vornix in build-bench
#   VORNIX=path bench/parity_parts_cost.sh  takes this program instead
#   ROUNDS=30 ...                          rounds (default 15, after 2 warm-up rounds)
#
# Not part of the test command: it measures, it asserts no time.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${VORNIX:-}" ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIX_TESTS=OFF >/dev/null
  cmake --build build-bench -j"${JOBS:-4}" --target vornix >/dev/null
  VORNIX=build-bench/vornix
fi
VORNIX=$(realpath "$VORNIX")
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch=$(mktemp -d /dev/shm/vornix-pp.XXXXXX); else scratch=$(mktemp -d); fi
trap 'rm -rf "$scratch"' EXIT

python3 - "$VORNIX" "$scratch" "${ROUNDS:-15}" "${SIZE:-2000000}" "${LINES:-200}" <<'EOF'
import os, random, shutil, statistics, subprocess, sys, time

vornix, scratch, rounds, size, lines = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
source = random.Random(24).randbytes(size)

def run(args, cwd):
    start = time.perf_counter()
    child = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{args} in {cwd} ended with {os.waitstatus_to_exitcode(status)}: {err.decode(errors='replace')}")
    return elapsed, usage.ru_utime + usage.ru_stime

def fresh(d):
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)

sent = {}
def encode(p):
    d = os.path.join(scratch, "send%d" % p)
    fresh(d)
    with open(os.path.join(d, "BIG.BIN"), "wb") as f:
        f.write(source)
    t = run([vornix, "BIG.BIN", "-s", lines, "-p", str(p)], d)
    sent[p] = {n: os.path.join(d, n) for n in os.listdir(d) if n.startswith("BIG.") and n != "BIG.BIN"}
    return t

def decode(p, lost=()):
    d = os.path.join(scratch, "recv%d%s" % (p, "-lost" if lost else ""))
    fresh(d)
    for n, path in sent[p].items():
        if n not in lost:
            shutil.copy(path, d)
    t = run([vornix, "BIG"], d)
    with open(os.path.join(d, "BIG.BIN"), "rb") as f:
        if f.read() != source:
            sys.exit("decode at -p %d gave another file" % p)
    return t

commands = [("encode -p 0", lambda: encode(0)), ("encode -p 2", lambda: encode(2)),
            ("decode -p 0", lambda: decode(0)), ("decode -p 2", lambda: decode(2)),
            ("decode -p 2, two parts lost", lambda: decode(2, ("BIG.L02", "BIG.L07")))]
times = {name: [] for name, _ in commands}
for r in range(rounds + 2):
    # Encodes first in every round (the decodes take their parts), each pair in turning order.
    order = [0, 1] if r % 2 == 0 else [1, 0]
    order += [2, 3, 4] if r % 3 == 0 else [3, 4, 2] if r % 3 == 1 else [4, 2, 3]
    for i in order:
        name, command = commands[i]
        t = command()
        if r >= 2:
            times[name].append(t)
print("%d rounds, %d bytes in parts of %s lines (%d parts)" % (rounds, size, lines, len([n for n in sent[0] if ".L" in n])))
for name, _ in commands:
    wall = statistics.median(t[0] for t in times[name])
    cpu = statistics.median(t[1] for t in times[name])
    print("  %-28s wall %.4f s  cpu %.4f s" % (name, wall, cpu))
for a, b in (("encode -p 0", "encode -p 2"), ("decode -p 0", "decode -p 2"), ("decode -p 0", "decode -p 2, two parts lost")):
    ratio = statistics.median(t[0] for t in times[b]) / statistics.median(t[0] for t in times[a])
    print("  %s / %s: %.3f" % (b, a, ratio))
size = lambda p: sum(os.path.getsize(path) for path in sent[p].values())
print("  sent at -p 0: %d bytes; at -p 2: %d bytes (+%.2f%%)" % (size(0), size(2), 100.0 * (size(2) - size(0)) / size(0)))
EOF
