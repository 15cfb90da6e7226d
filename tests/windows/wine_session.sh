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

# The whole session, wineboot and the server included, with the address
# space of each process laid out the same at every start: with Linux's
# randomization, Debian's wine64 fails to start now and then (see
# tests/windows/wine.sh). The personality is inherited by every process
# started from here on.
personality=$(cat /proc/self/personality 2>/dev/null || echo 0)
if ! ((0x$personality & 0x40000)); then
  if setarch -R true 2>/dev/null; then
    exec setarch -R "$0" "$@"
  fi
  echo "wine session: this system keeps address space randomization on (setarch -R is refused)," \
    "so a wine process may fail to start now and then" >&2
fi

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
