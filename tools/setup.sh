#!/usr/bin/env bash
# Installs the Debian packages that a make target needs and this machine
# lacks. Usage: tools/setup.sh TARGET PACKAGE... (TARGET empty for plain make)
# Root installs them with apt-get, another user through sudo when sudo needs
# no password. Otherwise nothing is installed: the apt-get lines to run are
# printed and the script fails, so that make stops before a build that could
# not work (and never waits at a password prompt). The package lists are
# refreshed first, since on a fresh system (a new container image) they are
# empty. A package lock held by another apt or dpkg run is waited for, at
# most APT_LOCK_WAIT seconds (300).
set -euo pipefail
# How the user called make, for the messages: `make demo`, or `make` alone.
target="make${1:+ $1}"
shift

if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  echo "$target: no apt-get here, so nothing is installed; if the build fails, install" \
    "the equivalents of these Debian packages: $*" >&2
  exit 0
fi

missing=()
for package in "$@"; do
  # Debian's nodejs comes without npm, which is a package of its own there;
  # other builds of nodejs bring their npm along and conflict with Debian's.
  if [ "$package" = npm ] && command -v npm >/dev/null; then
    continue
  fi
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) || true
  [ "$status" = installed ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" = 0 ]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  if command -v sudo >/dev/null; then
    how="Install them as root, then run '$target' again:"
    line="sudo apt-get update && sudo apt-get install ${missing[*]}"
  else
    how="Install them as root (no sudo here: 'su -' makes you root, with root's password),
then run '$target' again:"
    line="apt-get update && apt-get install ${missing[*]}"
  fi
  cat >&2 <<EOF
$target: missing Debian packages: ${missing[*]}
$target: not root, and no sudo without a password, so nothing was installed.
$how

    $line

EOF
  exit 1
fi

# Another apt or dpkg run (an automatic update, a second make) may hold the
# package lock; apt-get then fails at once, so it is tried again until the
# lock is free, for at most APT_LOCK_WAIT seconds.
wait_seconds=${APT_LOCK_WAIT:-300}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
locked() {
  grep -q -e 'Could not get lock' -e 'Unable to lock' -e 'Unable to acquire the dpkg' "$1"
}
apt_get() {
  local deadline=$((SECONDS + wait_seconds)) waiting=0 attempt
  attempt=$(mktemp)
  while ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" >"$attempt" 2>&1; do
    if ! locked "$attempt"; then
      cat "$attempt" >>"$log"
      rm -f "$attempt"
      return 1
    fi
    if [ $SECONDS -ge $deadline ]; then
      rm -f "$attempt"
      echo "$target: another apt or dpkg run still holds the package lock after" \
        "$wait_seconds s, so nothing was installed; let it finish, then run '$target'" \
        "again (or wait longer with APT_LOCK_WAIT=SECONDS)" >&2
      exit 1
    fi
    if [ $waiting = 0 ]; then
      echo "$target: another apt or dpkg run holds the package lock; waiting for it" \
        "to finish (at most $wait_seconds s)..." >&2
      waiting=1
    fi
    sleep 2
  done
  cat "$attempt" >>"$log"
  rm -f "$attempt"
}

# apt-get's own output is shown only when it fails.
echo "$target: installing ${missing[*]} with apt-get..."
if ! { apt_get update -q && apt_get install -y -q --no-install-recommends "${missing[@]}"; }; then
  cat "$log" >&2
  echo "$target: apt-get failed, so nothing was built" >&2
  exit 1
fi
echo "$target: installed ${missing[*]}"
