#!/usr/bin/env bash
# tools/setup.sh on each of its paths, with stand-ins for id, sudo,
# dpkg-query and apt-get on a PATH of their own: root, a user with and
# without sudo, sudo without a password, a package lock held for a while or
# for good, apt-get failing, and no apt-get at all.
# Usage: setup_paths.sh SETUP_SH
set -euo pipefail
setup=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# The real programs the script needs besides the stand-ins.
mkdir "$work/real" "$work/stubs"
for program in bash cat env grep mktemp rm true; do
  ln -s "$(type -P "$program")" "$work/real/$program"
done
stub() {
  printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"$work/stubs/$1"
  chmod +x "$work/stubs/$1"
}
# STUB_UID is the user; STUB_INSTALLED the packages installed; each apt-get
# run is logged, and fails with a lock message while the count in
# $work/locked is above 0 (it counts down), or for good with STUB_FAIL.
stub id 'echo "$STUB_UID"'
stub dpkg-query 'for p in $STUB_INSTALLED; do [ "$p" = "${!#}" ] && { echo installed; exit 0; }; done; exit 1'
stub apt-get "echo \"apt-get \$* (uid \$STUB_UID)\" >>'$work/apt.log'
n=\$(cat '$work/locked' 2>/dev/null || echo 0)
if [ \"\$n\" != 0 ] && [ \"\$n\" -gt 0 ] 2>/dev/null || [ \"\$n\" = forever ]; then
  [ \"\$n\" = forever ] || echo \$((n - 1)) >'$work/locked'
  echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 42 (apt-get)' >&2
  exit 100
fi
[ -z \"\${STUB_FAIL:-}\" ] || { echo 'E: Unable to locate package nosuch' >&2; exit 100; }
echo 'Reading package lists...'"
stub sleep "exec $(command -v sleep) 0.1"
stub sudo_password 'if [ "$1" = -n ]; then echo "sudo: a password is required" >&2; exit 1; fi; exit 1'
stub sudo_free 'shift; STUB_UID=0 exec "$@"'

# run NAME SUDO: setup.sh for target demo and packages pkg-a pkg-b (pkg-a
# installed), with SUDO (password, free or none) as sudo; its output in
# $work/out, its status in $status.
run() {
  local sudo=$2
  rm -f "$work/stubs/sudo" "$work/apt.log"
  [ "$sudo" = none ] || cp "$work/stubs/sudo_$sudo" "$work/stubs/sudo"
  status=0
  PATH="$work/stubs:$work/real" STUB_INSTALLED=${STUB_INSTALLED-pkg-a} \
    "$work/real/bash" "$setup" demo pkg-a pkg-b >"$work/out" 2>&1 || status=$?
  touch "$work/apt.log"
}
expect() { grep -qF -- "$1" "$work/out" || fail "$case: no \"$1\" in: $(cat "$work/out")"; }

case="nothing missing"
STUB_UID=1000 STUB_INSTALLED="pkg-a pkg-b" run "$case" none
[ $status = 0 ] && [ ! -s "$work/out" ] && [ ! -s "$work/apt.log" ] ||
  fail "$case: status $status: $(cat "$work/out")"

case="a user, no sudo"
STUB_UID=1000 run "$case" none
[ $status = 1 ] || fail "$case: status $status"
expect "    apt-get update && apt-get install pkg-b"
expect "su -"
[ ! -s "$work/apt.log" ] || fail "$case: apt-get ran"

case="plain make, a user, no sudo"
status=0
PATH="$work/stubs:$work/real" STUB_UID=1000 STUB_INSTALLED=pkg-a \
  "$work/real/bash" "$setup" "" pkg-a pkg-b >"$work/out" 2>&1 || status=$?
[ $status = 1 ] || fail "$case: status $status"
expect "make: missing Debian packages: pkg-b"
expect "then run 'make' again"

case="a user, sudo with a password"
STUB_UID=1000 run "$case" password
[ $status = 1 ] || fail "$case: status $status"
expect "    sudo apt-get update && sudo apt-get install pkg-b"
[ ! -s "$work/apt.log" ] || fail "$case: apt-get ran"

case="a user, sudo without a password"
STUB_UID=1000 run "$case" free
[ $status = 0 ] || fail "$case: status $status: $(cat "$work/out")"
expect "make demo: installed pkg-b"
[ "$(cat "$work/apt.log")" = "apt-get update -q (uid 0)
apt-get install -y -q --no-install-recommends pkg-b (uid 0)" ] || fail "$case: $(cat "$work/apt.log")"

case="root, the lock held for two tries"
echo 2 >"$work/locked"
STUB_UID=0 run "$case" none
[ $status = 0 ] || fail "$case: status $status: $(cat "$work/out")"
expect "holds the package lock; waiting for it"
expect "make demo: installed pkg-b"
[ "$(grep -c update "$work/apt.log")" = 3 ] && [ "$(grep -c install "$work/apt.log")" = 1 ] ||
  fail "$case: $(cat "$work/apt.log")"

case="root, the lock held for good"
echo forever >"$work/locked"
STUB_UID=0 APT_LOCK_WAIT=1 run "$case" none
[ $status = 1 ] || fail "$case: status $status"
expect "still holds the package lock after 1 s, so nothing was installed"
! grep -q install "$work/apt.log" || fail "$case: apt-get install ran"
rm -f "$work/locked"

case="root, apt-get failing"
STUB_UID=0 STUB_FAIL=1 run "$case" none
[ $status = 1 ] || fail "$case: status $status"
expect "E: Unable to locate package nosuch"
expect "apt-get failed, so nothing was built"

# npm is a package of its own beside Debian's nodejs, so it goes into the one
# install line; an npm that another build of nodejs brought counts as there.
case="npm missing, in the one line"
status=0
PATH="$work/stubs:$work/real" STUB_UID=1000 STUB_INSTALLED=pkg-a \
  "$work/real/bash" "$setup" test pkg-a nodejs npm >"$work/out" 2>&1 || status=$?
[ $status = 1 ] || fail "$case: status $status"
expect "    apt-get update && apt-get install nodejs npm"
case="npm of another nodejs"
stub npm 'exit 0'
status=0
PATH="$work/stubs:$work/real" STUB_UID=1000 STUB_INSTALLED="pkg-a nodejs" \
  "$work/real/bash" "$setup" test pkg-a nodejs npm >"$work/out" 2>&1 || status=$?
[ $status = 0 ] && [ ! -s "$work/out" ] || fail "$case: status $status: $(cat "$work/out")"
rm "$work/stubs/npm"

case="no apt-get"
mv "$work/stubs/apt-get" "$work/apt-get"
STUB_UID=0 run "$case" none
[ $status = 0 ] || fail "$case: status $status"
expect "no apt-get here, so nothing is installed"
echo "setup.sh: 11 paths as they should be"
