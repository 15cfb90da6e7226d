#!/usr/bin/env bash
# cmake --install with a prefix, as `make install PREFIX=...` runs it: the
# tools land in bin/, their pages where man finds them under the prefix.
set -euo pipefail
build=$1 with_anker=$2 with_kartgrid=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

tools=(kartex textkart)
[ "$with_anker" = 1 ] && tools+=(anker)
[ "$with_kartgrid" = 1 ] && tools+=(kartgrid)

cmake --install "$build" --prefix "$prefix" >/dev/null
expected=$(
  for tool in "${tools[@]}"; do
    echo "./bin/$tool"
    echo "./share/man/man1/$tool.1.gz"
  done
  printf './share/doc/weltwerk/%s\n' README.md changelog.gz copyright
)
files=$(cd "$prefix" && find . -type f)
[ "$(sort <<<"$files")" = "$(sort <<<"$expected")" ] ||
  fail "files differ: $(diff <(sort <<<"$expected") <(sort <<<"$files") | grep '^[<>]' | tr '\n' ' ')"

for tool in "${tools[@]}"; do
  [ "$(man -M "$prefix/share/man" -w "$tool")" = "$prefix/share/man/man1/$tool.1.gz" ] ||
    fail "man does not find $tool under $prefix/share/man"
done
setsid -w "$prefix/bin/kartex" >"$prefix/usage" || fail "kartex without argument: exit $?"
printf 'KARTEX WELTNAME.EXT\r\n' | cmp - "$prefix/usage" || fail "kartex usage: $(od -c "$prefix/usage")"
