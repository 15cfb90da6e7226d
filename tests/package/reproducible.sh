#!/usr/bin/env bash
# A second `make package` from the same sources, in another folder and some
# seconds later, gives the same bytes as the first; and the package is dated
# by its sources (SOURCE_DATE_EPOCH, else the last commit), not by the build.
# Usage: reproducible.sh SOURCE_DIR FIRST_PACKAGE_DIR
set -euo pipefail
source_dir=$1 first=$2
second=$first-again
trap 'rm -rf "$second"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export TZ=UTC

# The test may run under an outer make; the package build is its own.
unset MAKEFLAGS MFLAGS MAKELEVEL
rm -rf "$second"
make -C "$source_dir" package PACKAGE_DIR="$second" >/dev/null
one=$(echo "$first"/*.deb) two=$(echo "$second"/*.deb)
if ! cmp "$one" "$two"; then
  diff <(dpkg-deb -c "$one"; dpkg-deb -I "$one") <(dpkg-deb -c "$two"; dpkg-deb -I "$two") || true
  fail "two builds of the same sources differ"
fi

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null)} ||
  { echo "no commit to date the package by; dates not checked"; exit 0; }
expected=$(date -d "@$epoch" '+%F %T')
for part in --fsys-tarfile --ctrl-tarfile; do
  dates=$(dpkg-deb "$part" "$one" | tar -tv --full-time | awk '{ print $4, $5 }' | sort -u)
  [ "$dates" = "$expected" ] || fail "dates in $part: $(tr '\n' ' ' <<<"$dates"), not $expected"
done
changelog_date=$(dpkg-deb --fsys-tarfile "$one" | tar -xO ./usr/share/doc/weltwerk/changelog.gz |
  gzip -d | sed -n 's/^ -- .*>  //p')
[ "$changelog_date" = "$(date -R -d "@$epoch")" ] ||
  fail "changelog dated $changelog_date, not $(date -R -d "@$epoch")"
