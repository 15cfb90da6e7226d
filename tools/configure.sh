#!/usr/bin/env bash
# Configures a CMake preset into its build folder when it needs it, and
# otherwise does nothing and says nothing, so that a make with nothing to do
# prints only the build tool's line. Usage: tools/configure.sh PRESET DIR [OPTION...]
# A folder made by another generator than the presets' Ninja is configured
# afresh; one without a build.ninja, or whose cache holds another value for
# one of the -DNAME=VALUE options, is configured. Anything else that changed
# (a CMakeLists.txt, a preset) Ninja sees itself, and reruns CMake.
set -euo pipefail
preset=$1 dir=$2
shift 2
cache=$dir/CMakeCache.txt

if ! grep -qsx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
  exec cmake --preset "$preset" --fresh "$@"
fi
[ -f "$dir/build.ninja" ] || exec cmake --preset "$preset" "$@"
for option in "$@"; do
  case $option in
    -D*=*)
      setting=${option#-D}
      name=${setting%%=*} value=${setting#*=}
      name=${name%%:*}
      # The cache writes NAME:TYPE=VALUE.
      awk -v name="$name" -v value="$value" '
        { at = index($0, "="); key = substr($0, 1, at - 1); sub(/:.*/, "", key) }
        at && key == name && substr($0, at + 1) == value { found = 1 }
        END { exit !found }' "$cache" || exec cmake --preset "$preset" "$@"
      ;;
  esac
done
