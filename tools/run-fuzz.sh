#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a bounded time, at most
# FUZZ_JOBS (default 4) at once, starting from the seeds in fuzz/corpus/. Fails when any target finds
# a crash; the input that found it is left in build-fuzz/crashes/. Prints the executions of each target.
#   tools/run-fuzz.sh [seconds per target, default 30] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
build=build-fuzz
targets=(line_decode line_round_trip line_batch header request sequencer decode tagged_parts tagged_request mail fold_join name_lines correction_identity part_index)
[ $# -eq 0 ] || targets=("$@")
jobs=${FUZZ_JOBS:-4}

tools/ensure-deps.sh
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORNIX_FUZZ=ON -DVORNIX_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target "${targets[@]/%/_fuzz}" >/dev/null

mkdir -p "$build/crashes"
failed=0
report() {  # target, exit status
  local t=$1 status=$2 runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$build/$t.log" | tail -1)
  if [ "$status" -eq 0 ]; then
    printf '%-16s %10s executions  %7s/s  ok\n' "$t" "${runs:-?}" "${rate:-?}"
  else
    printf '%-16s %10s executions  %7s/s  FAILED (exit %d), see %s\n' "$t" "${runs:-?}" "${rate:-?}" "$status" "$build/$t.log"
    grep -m5 -E 'check failed|ERROR: |SUMMARY|Test unit written' "$build/$t.log" | sed 's/^/    /' || true
    failed=1
  fi
}
for ((first = 0; first < ${#targets[@]}; first += jobs)); do
  batch=("${targets[@]:first:jobs}")
  pids=()
  for t in "${batch[@]}"; do
    # New inputs go to the scratch corpus, never into the repository's seeds. An input is taken for a
    # hang after 60 s: the slowest take well under a second, also four at once on two cores.
    mkdir -p "$build/corpus/$t"
    "$build/fuzz/${t}_fuzz" "$build/corpus/$t" "fuzz/corpus/$t" -max_total_time="$seconds" -seed="${FUZZ_SEED:-1}" -timeout=60 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/crashes/$t-" >"$build/$t.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    report "${batch[$i]}" "$status"
  done
done
exit $failed
