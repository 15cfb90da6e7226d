#!/usr/bin/env bash
# The manual pages lint clean: no message from mandoc at any level, style
# included, and no warning from groff as man renders them.
set -euo pipefail
status=0
for page in "$@"; do
  messages=$(mandoc -T lint -W style "$page" 2>&1) || true
  rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || true
  if [ -n "$messages$rendered" ]; then
    printf '%s\n' "$messages" "$rendered"
    status=1
  fi
done
exit $status
