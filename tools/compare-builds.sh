#!/usr/bin/env bash
# Runs two builds of vornix over the same scenarios and compares what each run leaves: the exit
# code, standard output, the error stream, and the names and contents of the files in its
# directory. For a restructuring that must change nothing.
#
#   tools/compare-builds.sh OLD NEW      paths of the two programs
#   KEEP=1 tools/compare-builds.sh ...   keeps the scratch directory and prints where it is
#
# Every scenario's inputs are made once (by OLD) and copied for both runs, so that both read the same
# bytes. A part's encoding time is the time its file was written, to two seconds: a pair of runs
# that differs is run once more, starting just after an even second, before it counts as a difference. Prints one line per scenario and the counts; exit 1 when any differ.
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 OLD NEW" >&2; exit 2; }
abs() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
old=$(abs "$1")
new=$(abs "$2")
for b in "$old" "$new"; do [ -x "$b" ] || { echo "compare-builds: no program at $b" >&2; exit 2; }; done

scratch=$(mktemp -d)
if [ -n "${KEEP:-}" ]; then echo "scratch: $scratch"; else trap 'rm -rf "$scratch"' EXIT; fi
same=0 differ=0 runs=0

# Bytes of a deterministic pseudo-random file: size, seed.
random_file() { python3 -c "import random,sys; r=random.Random($3); sys.stdout.buffer.write(bytes(r.getrandbits(8) for _ in range($2)))" >"$1"; }
# Deletes line numbers (1-based, space separated) from a file.
drop_lines() { local f=$1; shift; local expr=""; for n in "$@"; do expr="$expr${n}d;"; done; sed -i "$expr" "$f"; }
# Changes one character of line n at column c.
damage_line() { sed -i "$2s/./#/$3" "$1"; }

# Waits until just after an even second, so that two runs of a few milliseconds share a file time.
even_second() {
  python3 -c "import time
t=time.time(); w=(2-(t%2))%2
time.sleep(w+0.02 if w>0.05 or t%2>0.5 else 0)"
}

# The state a run left in directory $1 with outputs $2 (prefix): exit code, out, err, files.
snapshot() {
  local dir=$1 prefix=$2
  (cd "$dir" && find . -type f ! -name '.*' | LC_ALL=C sort | while read -r f; do
     printf '%s %s\n' "$(sha256sum <"$f" | cut -c1-16)" "$f"; done) >"$prefix.files"
}

run_one() {  # binary dir stdin args... -> $dir.{code,out,err,files}
  local bin=$1 dir=$2 input=$3; shift 3
  (cd "$dir" && printf '%b' "$input" | "$bin" "$@" >"../$(basename "$dir").out" 2>"../$(basename "$dir").err")
  echo $? >"$dir.code"
  snapshot "$dir" "$dir"
}

# scenario NAME SETUP INPUT ARGS...: SETUP is a function that fills the directory given to it.
scenario() {
  local name=$1 setup=$2 input=$3; shift 3
  local base=$scratch/$name
  mkdir -p "$base/src"
  (cd "$base/src" && "$setup") >/dev/null 2>&1
  local attempt verdict=differ
  for attempt in 1 2; do
    rm -rf "$base/old" "$base/new"
    cp -a "$base/src" "$base/old"
    cp -a "$base/src" "$base/new"
    [ $attempt -eq 1 ] || even_second
    run_one "$old" "$base/old" "$input" "$@"
    run_one "$new" "$base/new" "$input" "$@"
    if cmp -s "$base/old.code" "$base/new.code" && cmp -s "$base/old.out" "$base/new.out" &&
       cmp -s "$base/old.err" "$base/new.err" && cmp -s "$base/old.files" "$base/new.files"; then
      verdict=same; break
    fi
  done
  runs=$((runs + 1))
  if [ $verdict = same ]; then
    same=$((same + 1))
    printf 'same    %-34s exit %s, %s files\n' "$name" "$(cat "$base/old.code")" "$(wc -l <"$base/old.files")"
  else
    differ=$((differ + 1))
    printf 'DIFFER  %-34s\n' "$name"
    for part in code out err files; do
      cmp -s "$base/old.$part" "$base/new.$part" || { echo "  -- $part:"; diff "$base/old.$part" "$base/new.$part" | head -20; }
    done
  fi
}

# ---- inputs ------------------------------------------------------------------------------------
src_small() { random_file DATA.ZIP 20000 1; }
src_tiny() { random_file DATA.ZIP 100 2; }
src_empty() { : >DATA.ZIP; }
encoded() { src_small; "$old" DATA.ZIP -s 50 >/dev/null; rm DATA.ZIP; }        # 278 blocks in 6 parts
encoded_parity() { src_small; "$old" DATA.ZIP -s 50 -r 10 >/dev/null; rm DATA.ZIP; }
encoded_kept() { src_small; "$old" DATA.ZIP -s 50 >/dev/null; }                # source stays, to serve
damaged() { encoded; drop_lines DATA.L02 5 6 7; damage_line DATA.L03 10 20; drop_lines DATA.L05 30; }
lost_part() { encoded; rm DATA.L04; }
shuffled() { encoded; sed -i '10{h;d};12{G}' DATA.L01; sed -i '20{p}' DATA.L02; }
tail_lost() { encoded; drop_lines DATA.L06 28 29; }
tiny_last_lost() { src_tiny; "$old" DATA.ZIP >/dev/null; rm DATA.ZIP; drop_lines DATA.L01 3; }
parity_lost() { encoded_parity; drop_lines DATA.L02 5 9; damage_line DATA.L03 12 30; }
request_made() { encoded_kept; mkdir rx; cp DATA.L0* rx/; (cd rx && drop_lines DATA.L02 5 6 7 && rm DATA.L04 &&
                 "$old" DATA >/dev/null 2>&1); cp rx/DATA.ERR .; rm -rf rx DATA.L0*; }
corrections() { encoded_kept; mkdir rx; cp DATA.L0* rx/; (cd rx && drop_lines DATA.L02 5 6 7 && rm DATA.L04 &&
                "$old" DATA >/dev/null 2>&1); cp rx/DATA.ERR .; "$old" DATA.ERR >/dev/null 2>&1;
                rm -f DATA.ZIP DATA.ERR; cp rx/DATA.L0* .; rm -rf rx; }
corrections_damaged() { corrections; drop_lines DATA.C01 8; }
mailed() { encoded; for f in DATA.L01 DATA.L03; do { printf 'From: a@b\nTo: c@d\nSubject: part\n\n'; cat $f; } >m && mv m $f; done; }
utf8_parts() { src_small; "$old" -u DATA.ZIP -s 50 >/dev/null; rm DATA.ZIP; }
bad_range_line() { request_made; damage_line DATA.ERR 2 30; }
bad_order() { request_made; python3 - <<'EOF'
lines = open("DATA.ERR", "rb").read().split(b"\n")
lines[1], lines[2] = lines[2], lines[1]
open("DATA.ERR", "wb").write(b"\n".join(lines))
EOF
}
no_source() { request_made; rm -f DATA.ZIP; }
other_source() { request_made; random_file DATA.ZIP 20000 9; touch -d "2001-02-03 04:05:06" DATA.ZIP; }
existing_output() { encoded; : >DATA.ZIP; }
nothing() { :; }
not_parts() { printf "hello\nworld\n" >DATA.L01; }
big() { random_file DATA.ZIP 400000 3; }
names_differ() { encoded; mkdir o; (cd o && random_file OTHER.ZIP 3000 4 && "$old" OTHER.ZIP >/dev/null &&
                 mv OTHER.L01 ../DATA.C01); rm -rf o; }

# ---- scenarios ---------------------------------------------------------------------------------
scenario encode                 src_small  ""  DATA.ZIP
scenario encode_s50             src_small  ""  DATA.ZIP -s 50
scenario encode_parity          src_small  ""  DATA.ZIP -s 50 -r 10
scenario encode_utf8            src_small  ""  -u DATA.ZIP -s 50
scenario encode_empty           src_empty  ""  DATA.ZIP
scenario encode_too_many_parts  big        ""  DATA.ZIP -s 10
scenario encode_overwrite_no    encoded_kept "n" DATA.ZIP -s 50
scenario encode_overwrite_yes   encoded_kept "y" DATA.ZIP -s 50
scenario decode_clean           encoded    ""  DATA
scenario decode_damaged         damaged    ""  DATA
scenario decode_lost_part       lost_part  ""  DATA.L01
scenario decode_shuffled        shuffled   ""  DATA
scenario decode_tail_lost       tail_lost  ""  DATA
scenario decode_two_block_last  tiny_last_lost ""  DATA
scenario decode_parity          parity_lost ""  DATA
scenario decode_mail            mailed     ""  DATA
scenario decode_utf8            utf8_parts ""  DATA
scenario decode_exists_no       existing_output "n" DATA
scenario decode_exists_yes      existing_output "y" DATA
scenario serve                  request_made ""  DATA.ERR
scenario serve_utf8             request_made ""  DATA.ERR -u
scenario corrections            corrections ""  DATA.C01
scenario corrections_damaged    corrections_damaged ""  DATA.C01
scenario corrections_from_l01   corrections ""  DATA.L01
scenario merge                  corrections ""  DATA.C01 -m
scenario merge_damaged          corrections_damaged ""  DATA.C01 -m
scenario names_differ           names_differ ""  DATA.C01
scenario bad_request_range_line bad_range_line ""  DATA.ERR
scenario bad_request_order      bad_order  ""  DATA.ERR
scenario bad_request_no_source  no_source  ""  DATA.ERR
scenario bad_request_other_file other_source ""  DATA.ERR
scenario front_usage            nothing    ""
scenario front_help             nothing    ""  -h
scenario front_long_help        nothing    ""  --help
scenario front_version          nothing    ""  --version
scenario front_missing_part     nothing    ""  DATA
scenario front_missing_source   nothing    ""  MISSING.ZIP
scenario front_missing_request  nothing    ""  DATA.ERR
scenario front_bad_s            src_small  ""  DATA.ZIP -s 5
scenario front_bad_r            src_small  ""  DATA.ZIP -r 60
scenario front_ignored          src_small  ""  DATA.ZIP extra words
scenario front_leading_s        src_small  ""  -s 40 DATA.ZIP
scenario front_merge_first      corrections ""  -m DATA.C01
scenario front_no_header        not_parts  ""  DATA

echo "compare-builds: $runs scenarios, $same same, $differ differ"
[ $differ -eq 0 ]
