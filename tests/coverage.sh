#!/usr/bin/env bash
# Runs the whole test suite in the coverage build (its built tools included,
# which write their profiles before they end) and prints the line and branch
# coverage of the product code, then every line and branch no test reached.
# Usage: tests/coverage.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
profiles=$build/profiles
rm -rf "$profiles"
# The test preset has each process write its profile into $profiles, the
# tools run as another user included.
mkdir -p "$profiles"
chmod 1777 "$profiles"
ctest --preset coverage -j "${JOBS:-2}"
# A tool run under a file-size limit cannot write all of its profile; what
# it wrote is left out.
whole=()
for profile in "$profiles"/*.profraw; do
  if llvm-profdata-14 show "$profile" >/dev/null 2>&1; then
    whole+=("$profile")
  else
    echo "left out, cut short: $profile"
  fi
done
llvm-profdata-14 merge -sparse "${whole[@]}" -o "$build/coverage.profdata"

binaries=()
for binary in "$build"/kartex/kartex "$build"/anker/anker "$build"/textkart/textkart \
  "$build"/tests/*_tests; do
  if [ -x "$binary" ]; then binaries+=("$binary"); fi
done
objects=("${binaries[0]}")
for binary in "${binaries[@]:1}"; do objects+=(-object "$binary"); done
# The product code only: the tests, fuzz targets and tools around it, and the
# system's headers, are left out.
coverage=(-instr-profile="$build/coverage.profdata" "${objects[@]}"
  -ignore-filename-regex="^($root/(tests|fuzz|tools)/|/usr/)")
# A header function that one binary does not use has no counts of its own
# there; llvm-cov calls that mismatched data and takes the other binaries'.
quiet() { "$@" 2> >(grep -v 'functions have mismatched data' >&2); }

quiet llvm-cov-14 report "${coverage[@]}"
echo
echo "Not reached by any test:"
quiet llvm-cov-14 export -format=lcov "${coverage[@]}" | awk -v root="$root/" '
  /^SF:/ { file = substr($0, 4); if (index(file, root) == 1) file = substr(file, length(root) + 1) }
  /^DA:/ { split(substr($0, 4), f, ","); if (f[2] == 0) print "  line   " file ":" f[1] }
  /^BRDA:/ {
    split(substr($0, 6), f, ",")
    if (f[4] == "0" || f[4] == "-") print "  branch " file ":" f[1] " (" f[3] ")"
  }'
