#!/usr/bin/env bash
# A Windows program needs no DLL but those named: what it links is in the
# .exe itself. wine may hold a DLL that Windows lacks, so a run under wine
# cannot tell.
#
#   check_dlls.sh OBJDUMP EXE DLL...
set -euo pipefail
objdump=$1 exe=$2
shift 2
needs=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
named=$(printf '%s\n' "$@" | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
if [ "$needs" != "$named" ]; then
  echo "FAIL: $(basename "$exe") needs $needs; expected $named"
  exit 1
fi
echo "$(basename "$exe") needs $needs"
