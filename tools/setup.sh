#!/usr/bin/env bash
# Installs the Debian packages that a make target needs and this machine
# lacks. Usage: tools/setup.sh TARGET PACKAGE...
# Root installs them with apt-get, another user through sudo when sudo needs
# no password. Otherwise nothing is installed: the apt-get line to run is
# printed and the script fails, so that make stops before a build that could
# not work (and never waits at a password prompt).
set -euo pipefail
target=$1
shift

if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  echo "make $target: no apt-get here, so nothing is installed; if the build fails, install" \
    "the equivalents of these Debian packages: $*" >&2
  exit 0
fi

missing=()
for package in "$@"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) || true
  [ "$status" = installed ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" = 0 ]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  command -v sudo >/dev/null && run_as_root="sudo " || run_as_root=""
  cat >&2 <<EOF
make $target: missing Debian packages: ${missing[*]}
make $target: not root, and no sudo without a password, so nothing was installed.
Install them as root, then run 'make $target' again:

    ${run_as_root}apt-get install ${missing[*]}

EOF
  exit 1
fi

# apt-get's own output is shown only when it fails.
echo "make $target: installing ${missing[*]} with apt-get..."
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { "${as_root[@]}" apt-get update -q &&
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "make $target: apt-get failed, so nothing was built" >&2
  exit 1
fi
echo "make $target: installed ${missing[*]}"
