#!/usr/bin/env bash
# A guided tour of the whole cycle: encode a file, damage its parts the way a mailbox would, decode
# (which writes a request), serve the request, decode again and compare. It runs in a scratch
# directory, asks no questions and leaves nothing behind.
#
#   tools/demo.sh            uses build/vornix, building it first when it is not there
#   tools/demo.sh PATH       uses the vornix at PATH
#   BUILD_DIR=dir tools/demo.sh   looks in (and builds into) dir instead of build/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ $# -ge 1 ]; then
  vornix=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  build=${BUILD_DIR:-build}
  case $build in /*) ;; *) build=$root/$build ;; esac
  vornix=$build/vornix
  if [ ! -x "$vornix" ]; then
    echo "Building vornix in $build ..."
    cmake -S "$root" -B "$build" >/dev/null
    cmake --build "$build" -j"${JOBS:-$(nproc)}" --target vornix >/dev/null
  fi
fi
[ -x "$vornix" ] || { echo "demo: no vornix at $vornix" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sender=$scratch/sender
receiver=$scratch/receiver
mkdir "$sender" "$receiver"

step=0
bold='' plain=''
if [ -t 1 ]; then bold=$'\033[1m' plain=$'\033[0m'; fi
say() {
  step=$((step + 1))
  printf '\n%s== %d. %s%s\n' "$bold" "$step" "$1" "$plain"
  shift
  for line in "$@"; do printf '   %s\n' "$line"; done
  echo
}
# Part files use code page 437 for their digit characters; show them as the terminal's characters.
show_lines() {
  if command -v iconv >/dev/null; then iconv -f CP437 -t UTF-8 | sed 's/^/      /'; else cat -v | sed 's/^/      /'; fi
}
# Runs vornix in a directory. Its output is not a terminal here, so it writes plain text and no
# screen control; standard input is empty, so no question could wait for a key.
run() {
  local dir=$1
  shift
  echo "   $(basename "$dir")\$ vornix $*"
  set +e
  (cd "$dir" && "$vornix" "$@" </dev/null 2>&1) | sed -e 's/^/      /' -e '/^ *$/d'
  status=${PIPESTATUS[0]}
  set -e
  echo "   exit status $status"
}
expect_status() {
  [ "$status" = "$1" ] || { echo "demo: expected exit status $1, got $status" >&2; exit 1; }
}

say "A sample file" \
  "The sender has REPORT.TXT, about 25 kB of text. Any file will do: vornix" \
  "treats it as bytes and cuts it into blocks of 72 bytes."
for i in $(seq 1 400); do
  printf 'Line %03d of the report: the quick brown fox jumps over the lazy dog.\n' "$i"
done >"$sender/REPORT.TXT"
echo "      REPORT.TXT: $(wc -c <"$sender/REPORT.TXT") bytes, $(wc -l <"$sender/REPORT.TXT") lines of text"

say "Encode" \
  "Any extension but .L01, .C01 and .ERR means encode. Each part holds a header" \
  "line, up to 200 data lines (one block each) and a trailer line."
run "$sender" REPORT.TXT
expect_status 0
echo
echo "   The first lines of REPORT.L01: the header names the file, its date and"
echo "   time, its size and the part; a data line carries one block in 76 digit"
echo "   characters, the first four being the line's check code and number."
head -n 2 "$sender/REPORT.L01" | show_lines

say "Through the mailbox" \
  "The parts go to the receiver. On the way, one character of the line for" \
  "block 50 is changed, the line for block 120 is lost, and in REPORT.L02 the" \
  "line for block 230 gets a changed character too."
cp "$sender"/REPORT.L0? "$receiver/"
# Line 1 is the header, so block b of part 1 is line b + 2, and block b of part 2 is line b - 200 + 2.
LC_ALL=C sed -i -e '52s/^\(.\{30\}\)./\1 /' -e '122d' "$receiver/REPORT.L01"
LC_ALL=C sed -i -e '32s/^\(.\{60\}\)./\1 /' "$receiver/REPORT.L02"
echo "   REPORT.L01: $(wc -l <"$sender/REPORT.L01") lines sent, $(wc -l <"$receiver/REPORT.L01") arrived." \
  "The line for block 50, as sent and as it arrived:"
sed -n 52p "$sender/REPORT.L01" | show_lines
sed -n 52p "$receiver/REPORT.L01" | show_lines

say "Decode" \
  "Decoding checks every line's length, check code and place. The damaged and" \
  "lost lines leave gaps, so the file cannot be restored yet: the run deletes" \
  "what it wrote, writes the request REPORT.ERR and ends with exit status 1."
run "$receiver" REPORT
expect_status 1
echo
echo "   The panel counts what the decoder met: lines of the wrong length"
echo "   (corruptions), lines of blocks already passed (repetitions), lines whose"
echo "   check code and number do not fit their place (skipped), and stretches of"
echo "   blocks that no line delivered (gaps)."
echo
echo "   REPORT.ERR lists the missing blocks as ranges of hexadecimal block numbers"
echo "   (a single missing block is asked for with the next one):"
show_lines <"$receiver/REPORT.ERR"
echo "   Here 32-33, 78-79 and E6-E7: blocks 50-51, 120-121 and 230-231."
[ ! -e "$receiver/REPORT.TXT" ] || { echo "demo: an incomplete REPORT.TXT was left" >&2; exit 1; }

say "Serve the request" \
  "The receiver mails REPORT.ERR back. The sender, who still has REPORT.TXT," \
  "runs vornix on it and gets a correction part with exactly those blocks."
cp "$receiver/REPORT.ERR" "$sender/"
run "$sender" REPORT.ERR
expect_status 0
echo "   REPORT.C01: $(wc -l <"$sender/REPORT.C01") lines (header, data lines, trailer)"

say "Decode again, with the correction" \
  "The receiver decodes REPORT.C01: it reads the damaged primary parts and the" \
  "correction together and takes each block from whichever has it."
cp "$sender/REPORT.C01" "$receiver/"
run "$receiver" REPORT.C01
expect_status 0

say "Compare" \
  "The restored file is the original, byte for byte, with its date and time."
if cmp "$sender/REPORT.TXT" "$receiver/REPORT.TXT"; then
  echo "   cmp: REPORT.TXT restored equal to the original ($(wc -c <"$receiver/REPORT.TXT") bytes)"
else
  echo "demo: the restored file differs from the original" >&2
  exit 1
fi
echo "   dates (kept to two seconds): sent $(date -r "$sender/REPORT.TXT" '+%F %T'), restored $(date -r "$receiver/REPORT.TXT" '+%F %T')"
echo
echo "That was the whole cycle. 'vornix' alone shows the usage screen, 'vornix -h' the help."
