#!/usr/bin/env bash
# Runs each fuzz target for a bounded time from its seeds and prints how many
# inputs each ran. Usage: fuzz/run.sh BUILD_DIR SECONDS TARGET...
# New inputs are kept in BUILD_DIR/corpus/TARGET; a failing input stops the
# run and is left in BUILD_DIR/crashes/. A target built with the plain way
# alone (NAME_portable_fuzz) starts from the seeds of NAME_fuzz.
set -euo pipefail
build=$1 seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/crashes"
summary=()
for target in "$@"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  log="$build/$target.log"
  echo "== $target: ${seconds}s"
  status=0
  "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -rss_limit_mb=4096 -artifact_prefix="$build/crashes/$target-" \
    "$corpus" "$here/corpus/${target/_portable/}" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    echo "$target FAILED: see $log and $build/crashes/"
    exit 1
  fi
  summary+=("$(printf '%-18s %10s executions in %4ss (%s/s)' "$target" "$runs" "$seconds" "$rate")")
done
printf '%s\n' "${summary[@]}"
