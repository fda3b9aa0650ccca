#!/usr/bin/env bash
# Decode time of a 9,999,999-byte file in 17 parts, read four ways: one part per file, all parts in
# one file in order, the same shuffled, and a mailbox of one message per part (8bit). The four runs
# take turns, ROUNDS times (5 unless set), and the median wall time of each is printed.
set -euo pipefail
vornix=${1:-build/vornix}
vornix=$(realpath "$vornix")
rounds=${ROUNDS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 9999999 /dev/urandom > DATA.BIN
"$vornix" DATA.BIN -s 8170 >/dev/null
ls DATA.L* | wc -l | xargs echo "parts:"
mkdir files inorder shuffled mailbox
mv DATA.L* files/
python3 - <<'PY'
import glob, random
parts = [open(p, 'rb').read() for p in sorted(glob.glob('files/DATA.L*'))]
open('inorder/DATA.L01', 'wb').write(b''.join(parts))
order = list(range(len(parts)))
random.Random(20).shuffle(order)
open('shuffled/DATA.L01', 'wb').write(b''.join(parts[i] for i in order))
box = b''
for i in order:
    box += (b'From sender@example.org Sat Jan  2 00:00:00 2027\nFrom: sender@example.org\nSubject: part %d\n'
            b'MIME-Version: 1.0\nContent-Type: text/plain\nContent-Transfer-Encoding: 8bit\n\n' % (i + 1)) + parts[i] + b'\n'
open('mailbox/DATA.L01', 'wb').write(box)
PY
declare -A times
for round in $(seq "$rounds"); do
  for way in files inorder shuffled mailbox; do
    rm -f "$way/DATA.BIN"
    start=$(date +%s.%N)
    (cd "$way" && "$vornix" DATA >/dev/null 2>&1)
    end=$(date +%s.%N)
    cmp -s "$way/DATA.BIN" DATA.BIN || { echo "$way: not restored"; exit 1; }
    times[$way]+="$(echo "$end - $start" | bc) "
  done
done
for way in files inorder shuffled mailbox; do
  median=$(echo ${times[$way]} | tr ' ' '\n' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  printf '%-9s median %.3f s  (%s)\n' "$way" "$median" "${times[$way]}"
done
