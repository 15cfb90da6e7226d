#!/usr/bin/env bash
# Runs a command with a wine prefix made ready and one wine server kept
# running for the whole of it, then ends that server.
#
#   tests/windows/wine_session.sh PREFIX COMMAND [ARGUMENT...]
#
# The server is started here, before any test: one that a test process
# started would outlive that test, holding its output open, and CTest would
# wait for it. With the server and the prefix warm a test program starts in
# hundredths of a second instead of seconds.
set -euo pipefail

prefix=$(realpath -m "$1")
shift
export WINEPREFIX=$prefix WINEDEBUG=-all
# No Mono or Gecko: the tools and their tests need neither, and looking for
# them is what makes a new prefix slow.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"

stop_server() { wineserver -k 2>/dev/null || true; }
trap stop_server EXIT
# Nothing started here may hold the caller's output open after it: neither
# the server nor the system processes of the prefix (services.exe and its
# kind), which the first Windows program of a server starts and which would
# otherwise inherit that program's standard output and error.
wineserver -p </dev/null >/dev/null 2>&1
started=$(date +%s%N)
if [ -f "$WINEPREFIX/system.reg" ]; then
  wineboot </dev/null >/dev/null 2>&1
else
  wineboot --init </dev/null >/dev/null 2>&1
fi
echo "wine prefix $WINEPREFIX ready in $((($(date +%s%N) - started) / 1000000)) ms"
"$@"
