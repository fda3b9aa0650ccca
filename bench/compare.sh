#!/usr/bin/env bash
# Whole-process comparison of vornix with the usual text encoders, in one run on the same inputs:
# a 9,999,999-byte random file (vornix with -s 8192, 17 parts, and -s 600, 232 parts) and a
# 1,000,000-byte one (default 200 lines per part); base64 and base64 -d, uuencode and uudecode,
# uuenview and uudeview with 200-line parts. Prints for each the median wall time (hyperfine, warm
# cache), MB/s of the original file and the time relative to vornix in the same direction, then the
# peak resident memory of vornix (/usr/bin/time -v) at 1 KB, 1 MB and 9.9 MB. Every decoded file is
# compared with the original.
#
# Then the figures of the batch codec, in one interleaved run (round by round, each command once per
# round, medians): vornix against base64 on both files, against a build of the same code whose codec
# only writes and reads tags (VORNIX_CODEC_OFF, build-bench-off) and against the same code going line
# by line with the scalar kernels (vornix_line_by_line, the program as it was before the batch codec);
# and the batch kernels in memory (codec_bench, GB/s) when Google Benchmark is installed. The codec-off
# build sends a byte with its top bit set, so both it and vornix are timed on a copy of the large file
# with every top bit set: there its decode restores the original, every part check and the file check
# hold, and it writes the file as vornix does (on other bytes its checks fail and it writes nothing).
# First the rows against the floor, `cat` of the same bytes (the source file), with their targets:
# the large file at -s 8192, the 1,000,000-byte one at the default part size (also against base64),
# a 1-byte file, and the large file with parity lines (-r 5) against a plain run, its decode on
# parts with 4% of their lines lost. Every ratio is the median of the ratios of each round.
# The rows without a target say what bounds the others: the codec-off build against base64 (the
# floor of vornix's own reads and writes), the 1,000,000-byte file in 70 parts against 2, a run
# on one byte (what any run costs), and the large file's parts decoded from one mailbox of 8bit
# messages against the same parts as files. The peak memory adds the large file at -s 600, whose decode holds
# a part range 14 times smaller.
#
#   bench/compare.sh                 builds vornix in build-bench and works in a scratch directory
#   VORNIX=path/to/vornix bench/compare.sh   (then VORNIX_OFF and VORNIX_LINES name the other two
#                                            builds, and the kernels are not measured)
#   SCRATCH=/some/dir bench/compare.sh   where the files go (default: a new directory in /dev/shm when
#                                        it exists, so that disk writeback stays out of the times)
#   RUNS=20 bench/compare.sh             timed runs per command (default 15, after 3 warm-up runs)
#   KEEP=1 bench/compare.sh              keep the scratch directory it made (about 110 MB); one given
#                                        as SCRATCH is always kept
#   FIGURES_ONLY=1 bench/compare.sh      only the batch codec's figures, the kernels and the peak
#                                        memory: no hyperfine table of the other encoders
#   JOBS=4 bench/compare.sh              build jobs (default 6)
#
# Not part of the test command: it measures, it asserts no time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# --- tools -------------------------------------------------------------------------------------
need=()
if [ -z "${FIGURES_ONLY:-}" ]; then
  command -v hyperfine >/dev/null || need+=(hyperfine)
  command -v uuencode >/dev/null || need+=(sharutils)
  command -v uuenview >/dev/null || need+=(uudeview)
fi
[ -x /usr/bin/time ] || need+=(time)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing: ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq "${need[@]}" >/dev/null 2>&1 ||
      { apt-get update -qq >/dev/null 2>&1 && apt-get install -y -qq "${need[@]}" >/dev/null; }
  else
    echo "missing packages: ${need[*]} (install them and run again)" >&2
    exit 1
  fi
fi

jobs=${JOBS:-6}
codec_bench=""
if [ -z "${VORNIX:-}" ]; then
  bench_option=OFF
  [ -f /usr/include/benchmark/benchmark.h ] || [ -f /usr/local/include/benchmark/benchmark.h ] && bench_option=ON
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIX_TESTS=OFF -DVORNIX_BENCH=$bench_option >/dev/null
  cmake --build build-bench -j"$jobs" --target vornix vornix_line_by_line >/dev/null
  [ $bench_option = ON ] && cmake --build build-bench -j"$jobs" --target codec_bench >/dev/null &&
    codec_bench=$root/build-bench/bench/codec_bench
  cmake -S . -B build-bench-off -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIX_TESTS=OFF -DVORNIX_CODEC_OFF=ON >/dev/null
  cmake --build build-bench-off -j"$jobs" --target vornix >/dev/null
  VORNIX=$root/build-bench/vornix
  VORNIX_OFF=$root/build-bench-off/vornix
  VORNIX_LINES=$root/build-bench/vornix_line_by_line
fi
VORNIX=$(realpath "$VORNIX")
runs=${RUNS:-15}

if [ -z "${SCRATCH:-}" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then SCRATCH=$(mktemp -d /dev/shm/vornix-compare.XXXXXX)
  else SCRATCH=$(mktemp -d); fi
  [ -n "${KEEP:-}" ] || trap 'rm -rf "$SCRATCH"' EXIT
fi
mkdir -p "$SCRATCH"
SCRATCH=$(realpath "$SCRATCH")
echo "scratch directory: $SCRATCH"
echo "vornix: $VORNIX"
cd "$SCRATCH"

# --- inputs --------------------------------------------------------------------------------------
# vornix takes upper-case 8.3 names; every tool gets the same bytes.
head -c 9999999 /dev/urandom >BIG.BIN
head -c 1000000 /dev/urandom >MEG.BIN
head -c 1024 /dev/urandom >KB.BIN
top_bits() { python3 -c 'import sys; sys.stdout.buffer.write(bytes(b | 0x80 for b in open(sys.argv[1], "rb").read()))' "$1"; }
top_bits BIG.BIN >HIGH.BIN
top_bits MEG.BIN >MEGH.BIN
head -c 1 /dev/urandom >ONE.BIN

fail=0
same() {  # same ORIGINAL DECODED LABEL
  if cmp -s "$1" "$2"; then echo "  decoded file matches: $3"; else echo "  DECODED FILE DIFFERS: $3"; fail=1; fi
}

json_dir=$SCRATCH/json
mkdir -p "$json_dir"
time_it() {  # time_it KEY DIR PREPARE COMMAND
  (cd "$2" && hyperfine --style none --warmup 3 --runs "$runs" --prepare "$3" \
     --export-json "$json_dir/$1.json" "$4" >/dev/null)
}

# --- vornix ----------------------------------------------------------------------------------------
vornix_case() {  # vornix_case KEY FILE LINES_PER_PART(or empty)
  local key=$1 file=$2 lines=$3 name=${2%.*}
  local option=""
  [ -n "$lines" ] && option="-s $lines"
  mkdir -p "$key.enc" "$key.dec"
  cp "$file" "$key.enc/"
  time_it "$key.vornix.encode" "$key.enc" "rm -f $name.L??" "$VORNIX $file $option"
  rm -f "$key.enc/$name".L?? && (cd "$key.enc" && "$VORNIX" "$file" $option >/dev/null)
  echo "  $key: $(ls "$key.enc" | grep -c "^$name\.L") parts"
  cp "$key.enc/$name".L?? "$key.dec/"
  time_it "$key.vornix.decode" "$key.dec" "rm -f $file" "$VORNIX $name"
  rm -f "$key.dec/$file" && (cd "$key.dec" && "$VORNIX" "$name" >/dev/null)
  same "$file" "$key.dec/$file" "vornix $key"
}

if [ -z "${FIGURES_ONLY:-}" ]; then
echo "timing vornix"
vornix_case big8192 BIG.BIN 8192
vornix_case big600 BIG.BIN 600
vornix_case meg MEG.BIN ""
fi

# --- peers -----------------------------------------------------------------------------------------
peer_cases() {  # peer_cases KEY FILE
  local key=$1 file=$2
  mkdir -p "$key.peer" "$key.uuv"
  cp "$file" "$key.peer/"
  cp "$file" "$key.uuv/"
  time_it "$key.base64.encode" "$key.peer" "rm -f out.b64" "base64 $file >out.b64"
  time_it "$key.base64.decode" "$key.peer" "rm -f out.bin" "base64 -d out.b64 >out.bin"
  same "$file" "$key.peer/out.bin" "base64 $key"
  time_it "$key.uuencode.encode" "$key.peer" "rm -f out.uue" "uuencode $file $file >out.uue"
  time_it "$key.uuencode.decode" "$key.peer" "rm -f out.uud" "uudecode -o out.uud out.uue"
  same "$file" "$key.peer/out.uud" "uudecode $key"
  # uuenview names its parts NAME.001 onward; uudeview is given them in part order.
  local stem=${file%.*}
  time_it "$key.uuenview.encode" "$key.uuv" "rm -f $stem.[0-9]*" "uuenview -u -200 -o $file"
  local parts
  parts=$(cd "$key.uuv" && ls "$stem".[0-9]* | sort -t. -k2n | tr '\n' ' ')
  echo "  $key: uuenview wrote $(echo $parts | wc -w) parts"
  mkdir -p "$key.uuv/out"
  time_it "$key.uuenview.decode" "$key.uuv" "rm -f out/$file" "uudeview -i -o -q -n -p out $parts"
  same "$file" "$key.uuv/out/$file" "uudeview $key"
}

if [ -z "${FIGURES_ONLY:-}" ]; then
echo "timing base64, uuencode/uudecode, uuenview/uudeview"
peer_cases big BIG.BIN
peer_cases meg MEG.BIN
fi

# --- peak memory -----------------------------------------------------------------------------------
peak_kb() {  # peak_kb DIR COMMAND...  -> maximum resident set size in KB
  (cd "$1" && /usr/bin/time -v "${@:2}" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
}
mkdir -p mem.kb mem.meg mem.big
cp KB.BIN mem.kb/ && cp MEG.BIN mem.meg/ && cp BIG.BIN mem.big/
mem_kb_enc=$(peak_kb mem.kb "$VORNIX" KB.BIN)
mem_meg_enc=$(peak_kb mem.meg "$VORNIX" MEG.BIN)
mem_big_enc=$(peak_kb mem.big "$VORNIX" BIG.BIN -s 8192)
mkdir -p mem.big600 mem.big600/d && cp BIG.BIN mem.big600/
mem_big600_enc=$(peak_kb mem.big600 "$VORNIX" BIG.BIN -s 600)
cp mem.big600/BIG.L?? mem.big600/d/
mem_big600_dec=$(peak_kb mem.big600/d "$VORNIX" BIG)
mkdir -p mem.kb/d mem.meg/d mem.big/d
cp mem.kb/KB.L?? mem.kb/d/ && cp mem.meg/MEG.L?? mem.meg/d/ && cp mem.big/BIG.L?? mem.big/d/
mem_kb_dec=$(peak_kb mem.kb/d "$VORNIX" KB)
mem_meg_dec=$(peak_kb mem.meg/d "$VORNIX" MEG)
mem_big_dec=$(peak_kb mem.big/d "$VORNIX" BIG)
same KB.BIN mem.kb/d/KB.BIN "vornix 1 KB"
mem_base64=$(peak_kb mem.big base64 BIG.BIN)
mem_uudeview=n/a
[ -z "${FIGURES_ONLY:-}" ] &&
  mem_uudeview=$(peak_kb "big.uuv" uudeview -i -o -q -n -p out $(cd big.uuv && ls BIG.[0-9]* | sort -t. -k2n))

# --- the batch codec's figures, interleaved ------------------------------------------------------------
codec_figures() {
  mkdir -p fig.enc fig.dec fig.high.enc fig.high.dec fig.off.enc fig.off.dec fig.meg.enc fig.meg.dec fig.b64 \
    fig.meg.big.enc fig.meg.big.dec fig.meg.off.enc fig.meg.off.dec fig.one fig.one.dec fig.cat fig.par.enc fig.par.dec fig.box
  cp BIG.BIN fig.enc/ && cp BIG.BIN fig.b64/ && cp MEG.BIN fig.b64/ && cp MEG.BIN fig.meg.enc/
  cp HIGH.BIN fig.high.enc/ && cp HIGH.BIN fig.off.enc/
  cp MEG.BIN fig.meg.big.enc/ && cp MEGH.BIN fig.meg.off.enc/ && cp ONE.BIN fig.one/
  (cd fig.meg.big.enc && "$VORNIX" MEG.BIN -s 8192 >/dev/null && cp MEG.L?? ../fig.meg.big.dec/)
  (cd fig.meg.off.enc && "$VORNIX_OFF" MEGH.BIN >/dev/null && cp MEGH.L?? ../fig.meg.off.dec/)
  (cd fig.enc && "$VORNIX" BIG.BIN -s 8192 >/dev/null && cp BIG.L?? ../fig.dec/)
  # The same parts as one mailbox of 8bit messages, one a part, as a mail client saves them.
  python3 - fig.dec fig.box/BIG.L01 <<'PY'
import glob, os, sys
with open(sys.argv[2], "wb") as box:
    for number, part in enumerate(sorted(glob.glob(os.path.join(sys.argv[1], "BIG.L??"))), 1):
        box.write(b"From sender@example.org Sat Jan  2 00:00:00 2027\nFrom: sender@example.org\n"
                  b"Subject: part %d\nMIME-Version: 1.0\nContent-Type: text/plain\n"
                  b"Content-Transfer-Encoding: 8bit\n\n" % number + open(part, "rb").read() + b"\n")
PY
  (cd fig.high.enc && "$VORNIX" HIGH.BIN -s 8192 >/dev/null && cp HIGH.L?? ../fig.high.dec/)
  (cd fig.off.enc && "$VORNIX_OFF" HIGH.BIN -s 8192 >/dev/null && cp HIGH.L?? ../fig.off.dec/)
  (cd fig.meg.enc && "$VORNIX" MEG.BIN >/dev/null && cp MEG.L?? ../fig.meg.dec/)
  (cd fig.b64 && base64 BIG.BIN >big.b64 && base64 MEG.BIN >meg.b64)
  cp BIG.BIN MEG.BIN ONE.BIN fig.cat/
  (cd fig.one && "$VORNIX" ONE.BIN >/dev/null && cp ONE.L?? ../fig.one.dec/ && rm -f ONE.L??)
  # Parity lines (-r 5) on the large file, and its parts with every 25th line from the third on
  # lost (4%, fewer than their parity lines in each stripe), so that the decode rebuilds them all.
  cp BIG.BIN fig.par.enc/
  (cd fig.par.enc && "$VORNIX" BIG.BIN -s 8192 -r 5 >/dev/null)
  for part in fig.par.enc/BIG.L??; do
    awk 'NR < 3 || NR % 25 != 8' "$part" >"fig.par.dec/$(basename "$part")"
  done
  (cd fig.par.dec && "$VORNIX" BIG >/dev/null && cmp -s BIG.BIN ../BIG.BIN && rm BIG.BIN) ||
    { echo "  THE PART SET WITH 4% OF ITS LINES LOST DID NOT DECODE"; fail=1; }
  python3 - "$runs" "$VORNIX" "$VORNIX_OFF" "$VORNIX_LINES" <<'PY'
import glob, os, statistics, subprocess, sys, time
runs, vornix, off, lines = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
def rm(pattern):
    return lambda: [os.remove(f) for f in glob.glob(pattern)]
# key: (directory, clean-up before each run, command, standard output to a file or None)
cases = {
    "enc":       ("fig.enc", rm("fig.enc/BIG.L??"), [vornix, "BIG.BIN", "-s", "8192"], None),
    "enc.high":  ("fig.high.enc", rm("fig.high.enc/HIGH.L??"), [vornix, "HIGH.BIN", "-s", "8192"], None),
    "enc.off":   ("fig.off.enc", rm("fig.off.enc/HIGH.L??"), [off, "HIGH.BIN", "-s", "8192"], None),
    "enc.lines": ("fig.enc", rm("fig.enc/BIG.L??"), [lines, "BIG.BIN", "-s", "8192"], None),
    "enc.b64":   ("fig.b64", rm("fig.b64/out.b64"), ["base64", "BIG.BIN"], "out.b64"),
    "dec":       ("fig.dec", rm("fig.dec/BIG.BIN"), [vornix, "BIG"], None),
    "dec.high":  ("fig.high.dec", rm("fig.high.dec/HIGH.BIN"), [vornix, "HIGH"], None),
    "dec.off":   ("fig.off.dec", rm("fig.off.dec/HIGH.BIN"), [off, "HIGH"], None),
    "dec.lines": ("fig.dec", rm("fig.dec/BIG.BIN"), [lines, "BIG"], None),
    "dec.b64":   ("fig.b64", rm("fig.b64/out.bin"), ["base64", "-d", "big.b64"], "out.bin"),
    "dec.box":   ("fig.box", rm("fig.box/BIG.BIN"), [vornix, "BIG"], None),
    "meg.enc":   ("fig.meg.enc", rm("fig.meg.enc/MEG.L??"), [vornix, "MEG.BIN"], None),
    "meg.enc.b64": ("fig.b64", rm("fig.b64/out.b64"), ["base64", "MEG.BIN"], "out.b64"),
    "meg.dec":   ("fig.meg.dec", rm("fig.meg.dec/MEG.BIN"), [vornix, "MEG"], None),
    "meg.dec.b64": ("fig.b64", rm("fig.b64/out.bin"), ["base64", "-d", "meg.b64"], "out.bin"),
    "meg.enc.big": ("fig.meg.big.enc", rm("fig.meg.big.enc/MEG.L??"), [vornix, "MEG.BIN", "-s", "8192"], None),
    "meg.dec.big": ("fig.meg.big.dec", rm("fig.meg.big.dec/MEG.BIN"), [vornix, "MEG"], None),
    "meg.enc.off": ("fig.meg.off.enc", rm("fig.meg.off.enc/MEGH.L??"), [off, "MEGH.BIN"], None),
    "meg.dec.off": ("fig.meg.off.dec", rm("fig.meg.off.dec/MEGH.BIN"), [off, "MEGH"], None),
    "one.enc":   ("fig.one", rm("fig.one/ONE.L??"), [vornix, "ONE.BIN"], None),
    "one.dec":   ("fig.one.dec", rm("fig.one.dec/ONE.BIN"), [vornix, "ONE"], None),
    "cat":       ("fig.cat", rm("fig.cat/out"), ["cat", "BIG.BIN"], "out"),
    "meg.cat":   ("fig.cat", rm("fig.cat/out"), ["cat", "MEG.BIN"], "out"),
    "one.cat":   ("fig.cat", rm("fig.cat/out"), ["cat", "ONE.BIN"], "out"),
    "par.enc":   ("fig.par.enc", rm("fig.par.enc/BIG.L??"), [vornix, "BIG.BIN", "-s", "8192", "-r", "5"], None),
    "par.dec":   ("fig.par.dec", rm("fig.par.dec/BIG.BIN"), [vornix, "BIG"], None),
}
times = {key: [] for key in cases}
for round_number in range(runs + 3):  # the first three rounds warm up
    for key, (cwd, clean, command, out) in cases.items():
        clean()
        sink = open(os.path.join(cwd, out), "wb") if out else subprocess.DEVNULL
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=sink, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        if out:
            sink.close()
        if round_number >= 3:
            times[key].append(elapsed)
m = {key: statistics.median(t) for key, t in times.items()}
print()
print(f"batch codec, {runs} interleaved rounds, medians in ms:")
print("  " + "  ".join(f"{key} {m[key] * 1e3:.1f}" for key in cases))
print("ratios: medians of the per-round ratios")
# The floor: cat of the same bytes, the source file, to a file in the same directory.
floor_rows = [
    ("encode 9,999,999 B at -s 8192, vornix / cat", "enc", "cat", "<= 1.4"),
    ("decode, vornix / cat", "dec", "cat", "<= 1.3"),
    ("encode 1,000,000 B at 200 lines (default), vornix / base64", "meg.enc", "meg.enc.b64", "<= 1.0"),
    ("encode 1,000,000 B at 200 lines (default), vornix / cat", "meg.enc", "meg.cat", "<= 1.6"),
    ("decode 1,000,000 B at 200 lines (default), vornix / cat", "meg.dec", "meg.cat", "<= 1.3"),
    ("encode of 1 byte, vornix / cat", "one.enc", "one.cat", "<= 1.4"),
    ("decode of 1 byte, vornix / cat", "one.dec", "one.cat", "<= 1.4"),
    ("encode 9,999,999 B -s 8192, -r 5 / plain", "par.enc", "enc", "<= 1.25"),
    ("decode, -r 5 with 4% of lines lost / plain", "par.dec", "dec", "<= 1.5"),
    # What bounds them: the same reads and writes with no codec (top bits set, same sizes).
    ("encode 9,999,999 B -s 8192, codec-off build / cat", "enc.off", "cat", ""),
    ("decode, codec-off build / cat", "dec.off", "cat", ""),
    ("encode 1,000,000 B at 200 lines, codec-off build / cat", "meg.enc.off", "meg.cat", ""),
    ("decode 1,000,000 B at 200 lines, codec-off build / cat", "meg.dec.off", "meg.cat", ""),
]
for label, a, b, target in floor_rows:
    ratio = statistics.median(x / y for x, y in zip(times[a], times[b]))
    print(f"  {label:60} {ratio:6.2f}   target {target}")
print()
rows = [
    ("encode 9,999,999 B at -s 8192, vornix / base64", "enc", "enc.b64", "<= 0.55"),
    ("decode, vornix / base64 -d", "dec", "dec.b64", "<= 0.30"),
    ("encode, vornix / codec-off build (top bits set)", "enc.high", "enc.off", "<= 1.15"),
    ("decode, vornix / codec-off build (top bits set)", "dec.high", "dec.off", "<= 1.40"),
    ("encode, codec-off build / base64 (the floor)", "enc.off", "enc.b64", ""),
    ("decode, codec-off build / base64 -d (the floor)", "dec.off", "dec.b64", ""),
    ("encode, vornix, top bits set / random bytes", "enc.high", "enc", ""),
    ("decode, vornix, top bits set / random bytes", "dec.high", "dec", ""),
    ("encode, vornix / line by line (before)", "enc", "enc.lines", ""),
    ("decode, vornix / line by line (before)", "dec", "dec.lines", ""),
    ("decode, the parts as one mailbox / as 17 files", "dec.box", "dec", ""),
    ("decode, the parts as one mailbox, vornix / cat", "dec.box", "cat", ""),
    ("encode 1,000,000 B at 200 lines, vornix / base64", "meg.enc", "meg.enc.b64", "report"),
    ("decode 1,000,000 B at 200 lines, vornix / base64 -d", "meg.dec", "meg.dec.b64", "report"),
    ("encode 1,000,000 B, codec-off build / base64 (the floor)", "meg.enc.off", "meg.enc.b64", ""),
    ("decode 1,000,000 B, codec-off build / base64 -d (the floor)", "meg.dec.off", "meg.dec.b64", ""),
    ("encode 1,000,000 B, 200 lines (70 parts) / -s 8192 (2)", "meg.enc", "meg.enc.big", ""),
    ("decode 1,000,000 B, 200 lines (70 parts) / -s 8192 (2)", "meg.dec", "meg.dec.big", ""),
    ("encode of 1 byte / of 1,000,000 B at 200 lines, vornix", "one.enc", "meg.enc", ""),
]
for label, a, b, target in rows:
    ratio = statistics.median(x / y for x, y in zip(times[a], times[b]))
    print(f"  {label:52} {ratio:6.2f}   target {target}")
PY
  (cd fig.dec && rm -f BIG.BIN && "$VORNIX" BIG >/dev/null) || true
  cmp -s BIG.BIN fig.dec/BIG.BIN && echo "  decoded file matches: vornix, interleaved run" || { echo "  DECODED FILE DIFFERS: interleaved run"; fail=1; }
  (cd fig.box && rm -f BIG.BIN && "$VORNIX" BIG >/dev/null) || true
  same BIG.BIN fig.box/BIG.BIN "vornix, the parts as one mailbox, interleaved run"
  (cd fig.off.dec && rm -f HIGH.BIN && "$VORNIX_OFF" HIGH >/dev/null) || true
  same HIGH.BIN fig.off.dec/HIGH.BIN "codec-off build, interleaved run"
}
if [ -n "${VORNIX_OFF:-}" ] && [ -n "${VORNIX_LINES:-}" ]; then
  codec_figures
else
  echo "no codec-off and line by line builds given (VORNIX_OFF, VORNIX_LINES): their figures are left out"
fi
if [ -n "$codec_bench" ]; then
  echo
  echo "batch kernels in memory (payload bytes per second, medians of 9 runs in random order):"
  "$codec_bench" --benchmark_filter='BM_batch' --benchmark_min_time=0.1 --benchmark_repetitions=9 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/^BM_batch.*_median/ {for (i = 1; i <= NF; i++) if ($i ~ /^bytes_per_second=/) {sub("bytes_per_second=", "", $i); sub("_median", "", $1); printf "  %-44s %s\n", $1, $i}}' | sort
fi

# --- report ----------------------------------------------------------------------------------------
[ -z "${FIGURES_ONLY:-}" ] && python3 - "$json_dir" <<EOF
import json, os, sys
d = sys.argv[1]
def median(key):
    with open(os.path.join(d, key + ".json")) as f:
        return json.load(f)["results"][0]["median"]
sizes = {"big": 9999999, "big8192": 9999999, "big600": 9999999, "meg": 1000000}
rows = [
    ("9,999,999 bytes", "big8192", [("vornix -s 8192 (17 parts)", "big8192.vornix"),
                                    ("vornix -s 600 (232 parts)", "big600.vornix"),
                                    ("base64", "big.base64"), ("uuencode / uudecode", "big.uuencode"),
                                    ("uuenview / uudeview, 200-line parts", "big.uuenview")]),
    ("1,000,000 bytes", "meg", [("vornix (200 lines per part)", "meg.vornix"),
                                ("base64", "meg.base64"), ("uuencode / uudecode", "meg.uuencode"),
                                ("uuenview / uudeview, 200-line parts", "meg.uuenview")]),
]
print()
print(f"{'':38} {'encode':>28}   {'decode':>28}")
print(f"{'':38} {'median ms':>10} {'MB/s':>7} {'x vornix':>9}   {'median ms':>10} {'MB/s':>7} {'x vornix':>9}")
for title, base, entries in rows:
    print(title)
    for label, key in entries:
        size = sizes[key.split(".")[0]]
        cells = []
        for way in ("encode", "decode"):
            t = median(f"{key}.{way}")
            ref = median(f"{base}.vornix.{way}")
            cells.append(f"{t * 1e3:10.1f} {size / t / 1e6:7.0f} {t / ref:9.2f}")
        print(f"  {label:36} {cells[0]}   {cells[1]}")
print()
print("x vornix: the tool's median time over that of vornix (-s 8192 for the large file) in the same direction")
EOF
echo
echo "peak resident memory of vornix (KB):   encode   decode"
printf '  1 KB file (1,024 bytes)            %7s  %7s\n' "$mem_kb_enc" "$mem_kb_dec"
printf '  1 MB file (1,000,000 bytes)        %7s  %7s\n' "$mem_meg_enc" "$mem_meg_dec"
printf '  9.9 MB file, -s 8192               %7s  %7s\n' "$mem_big_enc" "$mem_big_dec"
printf '  9.9 MB file, -s 600                %7s  %7s\n' "$mem_big600_enc" "$mem_big600_dec"
echo "  (a decode holds one part range of blocks, 72 bytes a line per part, until its check line is read)"
echo "  for comparison: base64 $mem_base64 KB, uudeview $mem_uudeview KB on the 9.9 MB file"
exit $fail
