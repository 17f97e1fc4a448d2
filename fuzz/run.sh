#!/usr/bin/env bash
# Runs each fuzz target: first over the inputs that once broke one
# (fuzz/regressions/TARGET), then fuzzing for SECONDS from the seed corpus
# and from what earlier runs in this build kept. FUZZ_SEED fixes the
# fuzzer's random seed (1 unless given), so that a run can be repeated.
# Usage: fuzz/run.sh BUILD SECONDS
set -uo pipefail
build=$(realpath "$1")
seconds=$2
seed=${FUZZ_SEED:-1}
here=$(dirname "$(realpath "$0")")
seeds=$build/fuzz-seeds
targets="stripflip fillorder scanner options"
# Made once per build, and again when a target has none yet.
for target in $targets; do
  [ -d "$seeds/$target" ] && continue
  rm -rf "$seeds" "$seeds.new"
  "$here/seeds.sh" "$seeds.new" && mv "$seeds.new" "$seeds" || { echo "FAIL: seed corpora"; exit 1; }
  break
done

failed=0
report_failure() {  # TARGET LOG
  echo "FAIL: $1"
  tail -n 40 "$2"
  local a
  for a in "$build/fuzz-artifacts/$1"/*; do
    [ -f "$a" ] || continue
    echo "input kept as $a; base64:"
    head -c 4096 "$a" | base64
  done
  failed=1
}

for target in $targets; do
  case $target in
    stripflip) max_len=65536 ;;
    fillorder) max_len=8192 ;;
    scanner) max_len=32768 ;;
    options) max_len=256 ;;
  esac
  exe=$build/fuzz/${target}_fuzz
  corpus=$build/fuzz-corpus/$target
  artifacts=$build/fuzz-artifacts/$target
  log=$build/fuzz-$target.log
  mkdir -p "$corpus" "$artifacts"
  options=(-timeout=20 -rss_limit_mb=4096 -max_len="$max_len" -artifact_prefix="$artifacts/")

  regressions=("$here/regressions/$target"/*)
  if [ -f "${regressions[0]}" ]; then
    if ! "$exe" "${options[@]}" "${regressions[@]}" > "$log" 2>&1; then
      report_failure "$target" "$log"
      continue
    fi
    echo "$target: ${#regressions[@]} regression inputs pass"
  fi

  if "$exe" "${options[@]}" -seed="$seed" -max_total_time="$seconds" -print_final_stats=1 \
       "$corpus" "$seeds/$target" > "$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    added=$(sed -n 's/^stat::new_units_added: *//p' "$log")
    echo "$target: ${runs:-?} inputs in ${seconds} s, ${added:-?} new, no failure"
  else
    report_failure "$target" "$log"
  fi
done
exit $failed
