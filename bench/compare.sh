#!/usr/bin/env bash
# Whole-process comparison of vornix with the usual text encoders, in one run on the same inputs:
# a 9,999,999-byte random file (vornix with -s 8192, 17 parts, and -s 600, 232 parts) and a
# 1,000,000-byte one (default 200 lines per part); base64 and base64 -d, uuencode and uudecode,
# uuenview and uudeview with 200-line parts. Prints for each the median wall time (hyperfine, warm
# cache), MB/s of the original file and the time relative to vornix in the same direction, then the
# peak resident memory of vornix (/usr/bin/time -v) at 1 KB, 1 MB and 9.9 MB. Every decoded file is
# compared with the original.
#
#   bench/compare.sh                 builds vornix in build-bench and works in a scratch directory
#   VORNIX=path/to/vornix bench/compare.sh
#   SCRATCH=/some/dir bench/compare.sh   where the files go (default: a new directory in /dev/shm when
#                                        it exists, so that disk writeback stays out of the times)
#   RUNS=20 bench/compare.sh             timed runs per command (default 15, after 3 warm-up runs)
#   KEEP=1 bench/compare.sh              keep the scratch directory it made (about 110 MB); one given
#                                        as SCRATCH is always kept
#
# Not part of the test command: it measures, it asserts no time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# --- tools -------------------------------------------------------------------------------------
need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v uuencode >/dev/null || need+=(sharutils)
command -v uuenview >/dev/null || need+=(uudeview)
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

if [ -z "${VORNIX:-}" ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-bench -j"$(nproc)" --target vornix >/dev/null
  VORNIX=$root/build-bench/vornix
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

echo "timing vornix"
vornix_case big8192 BIG.BIN 8192
vornix_case big600 BIG.BIN 600
vornix_case meg MEG.BIN ""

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

echo "timing base64, uuencode/uudecode, uuenview/uudeview"
peer_cases big BIG.BIN
peer_cases meg MEG.BIN

# --- peak memory -----------------------------------------------------------------------------------
peak_kb() {  # peak_kb DIR COMMAND...  -> maximum resident set size in KB
  (cd "$1" && /usr/bin/time -v "${@:2}" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
}
mkdir -p mem.kb mem.meg mem.big
cp KB.BIN mem.kb/ && cp MEG.BIN mem.meg/ && cp BIG.BIN mem.big/
mem_kb_enc=$(peak_kb mem.kb "$VORNIX" KB.BIN)
mem_meg_enc=$(peak_kb mem.meg "$VORNIX" MEG.BIN)
mem_big_enc=$(peak_kb mem.big "$VORNIX" BIG.BIN -s 8192)
mkdir -p mem.kb/d mem.meg/d mem.big/d
cp mem.kb/KB.L?? mem.kb/d/ && cp mem.meg/MEG.L?? mem.meg/d/ && cp mem.big/BIG.L?? mem.big/d/
mem_kb_dec=$(peak_kb mem.kb/d "$VORNIX" KB)
mem_meg_dec=$(peak_kb mem.meg/d "$VORNIX" MEG)
mem_big_dec=$(peak_kb mem.big/d "$VORNIX" BIG)
same KB.BIN mem.kb/d/KB.BIN "vornix 1 KB"
mem_base64=$(peak_kb mem.big base64 BIG.BIN)
mem_uudeview=$(peak_kb "big.uuv" uudeview -i -o -q -n -p out $(cd big.uuv && ls BIG.[0-9]* | sort -t. -k2n))

# --- report ----------------------------------------------------------------------------------------
python3 - "$json_dir" <<EOF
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
echo "  for comparison: base64 $mem_base64 KB, uudeview $mem_uudeview KB on the 9.9 MB file"
exit $fail
