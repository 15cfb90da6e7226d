#!/usr/bin/env bash
# Runs each fuzz target from its seeds and prints how many inputs each ran.
# Usage: fuzz/run.sh BUILD_DIR SECONDS TARGET...
# With FUZZ_RUNS set, each target instead runs that many inputs from a fixed
# random seed and its seeds alone: the same inputs on every machine with the
# same compiler, so a run that passes here passes in CI.
# New inputs are kept in BUILD_DIR/corpus/TARGET; a failing input stops the
# run and is left in BUILD_DIR/crashes/. A target built with the plain way
# alone (NAME_portable_fuzz) starts from the seeds of NAME_fuzz.
set -euo pipefail
build=$1 seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
fixed=${FUZZ_RUNS:-}
# Fixed runs also without address randomisation: libFuzzer learns from the
# values its target compares, and an address among them would differ.
norandom=
if [ -n "$fixed" ]; then
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    norandom="setarch $(uname -m) -R"
  else
    echo "fuzz: address randomisation cannot be turned off here; the inputs may differ"
  fi
fi
mkdir -p "$build/crashes"
summary=()
for target in "$@"; do
  corpus="$build/corpus/$target"
  if [ -n "$fixed" ]; then
    corpus="$build/corpus-fixed/$target"
    rm -rf "$corpus"
    limit=(-runs="$fixed" -seed=1 -reload=0)
    echo "== $target: $fixed inputs from seed 1"
  else
    limit=(-max_total_time="$seconds")
    echo "== $target: ${seconds}s"
  fi
  mkdir -p "$corpus"
  log="$build/$target.log"
  status=0
  start=$SECONDS
  $norandom "$build/fuzz/$target" "${limit[@]}" -print_final_stats=1 -timeout=10 \
    -rss_limit_mb=4096 -artifact_prefix="$build/crashes/$target-" \
    "$corpus" "$here/corpus/${target/_portable/}" >"$log" 2>&1 || status=$?
  took=$((SECONDS - start))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    echo "$target FAILED: see $log and $build/crashes/"
    exit 1
  fi
  summary+=("$(printf '%-18s %10s executions in %4ss (%s/s)' "$target" "$runs" "$took" "$rate")")
done
printf '%s\n' "${summary[@]}"
