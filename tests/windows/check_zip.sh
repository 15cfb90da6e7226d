#!/usr/bin/env bash
# The zip for Windows as a user gets it, made by CPack from the build as
# `make windows` makes it: exactly the files it should hold, at its top; the
# tools needing no DLL but Windows' own; the text files in CR LF; and the
# tools, unpacked, at work under wine on a small world.
#
#   check_zip.sh BUILD_DIR OBJDUMP WINE TOOL...
set -euo pipefail
build=$1 objdump=$2 wine=$3
shift 3
tools=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null
zips=("$work"/out/*.zip)
[ ${#zips[@]} = 1 ] && [ -f "${zips[0]}" ] || fail "expected one zip, found: ${zips[*]}"
zip=${zips[0]}
[ "$(basename "$zip")" = "weltwerk-$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' \
  "$build/CPackConfig.cmake")-windows-x64.zip" ] || fail "named $(basename "$zip")"

expected=$(
  for tool in "${tools[@]}"; do echo "$tool.exe"; echo "$tool.html"; done
  echo README.txt
  if [ -f "$build/zip/LICENSE.txt" ]; then echo LICENSE.txt; fi
  echo LICENSE-zlib.txt
  echo LICENSE-libpng1.6.txt
  echo LICENSE-mingw-w64.txt
  for copyright in "$build"/deps/prefix/share/doc/*/copyright; do
    package=$(basename "$(dirname "$copyright")")
    case $package in zlib | libpng1.6) ;; *) echo "LICENSE-$package.txt" ;; esac
  done
)
files=$(cmake -E tar tf "$zip")
[ "$(sort <<<"$files")" = "$(sort <<<"$expected")" ] ||
  fail "files differ: $(diff <(sort <<<"$expected") <(sort <<<"$files") | grep '^[<>]' | tr '\n' ' ')"

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
cd "$work/unpacked"
for tool in "${tools[@]}"; do
  dlls=$("$objdump" -p "$tool.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  [ "$dlls" = "kernel32.dll msvcrt.dll " ] || fail "$tool.exe needs: $dlls"
  head -c 15 "$tool.html" | grep -q '^<!DOCTYPE html>' || fail "$tool.html is no HTML page"
done
# Notepad before Windows 10 reads a text without a byte order mark in the
# ANSI code page: each text is ASCII, or UTF-8 after the mark.
# README.txt is the zip user's, Windows first; each notice is its package's.
sed -n '1s/^\xEF\xBB\xBF//p' README.txt | grep -q '^weltwerk for Windows' ||
  fail "README.txt is not the zip's: $(head -c 200 README.txt)"
! grep -q 'apt-get' README.txt || fail "README.txt speaks of apt-get"
grep -q 'kartgrid.exe' README.txt || fail "README.txt does not name kartgrid.exe"
grep -q 'zlib' LICENSE-zlib.txt || fail "LICENSE-zlib.txt names no zlib"
grep -q 'libpng' LICENSE-libpng1.6.txt || fail "LICENSE-libpng1.6.txt names no libpng"
grep -q 'winpthreads' LICENSE-mingw-w64.txt || fail "LICENSE-mingw-w64.txt names no winpthreads"
for text in *.txt; do
  [ -f "$text" ] || continue
  [ "$(grep -c $'\r$' "$text")" = "$(wc -l <"$text")" ] || fail "$text has lines without CR LF"
  if LC_ALL=C grep -q '[^[:print:][:space:]]' "$text"; then
    [ "$(head -c 3 "$text" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
      fail "$text is not ASCII and has no byte order mark"
    tail -c +4 "$text" | iconv -f UTF-8 -t UTF-8 >/dev/null || fail "$text is not UTF-8"
  fi
done

# A 2 x 2 map: a header of zeros that ends with width 2 and height 2, and 14
# blocks, each a named block header and the data bytes 00 01 02 03.
{
  head -c 2348 /dev/zero
  printf '\x02\x00\x02\x00'
  for k in $(seq 1 14); do printf 'Block %02d ~~~~~~~\x00\x01\x02\x03' "$k"; done
} >W.WLD
status=0
setsid -w "$wine" kartex.exe W.WLD </dev/null >kartex.out || status=$?
[ "$status" = 0 ] || fail "kartex.exe exit $status: $(cat kartex.out)"
[ ! -s kartex.out ] || fail "kartex.exe wrote: $(cat kartex.out)"
[ "$(ls BEREI_*.TXT | wc -l)" = 15 ] || fail "region files: $(ls BEREI_*.TXT)"
printf '000944 : 42 6C 6F 63 6B 20 30 32 20 7E 7E 7E 7E 7E 7E 7E  | Block 02 ~~~~~~~\r\n00 01 \r\n02 03 \r\n\r\n' >block2.expected
cmp BEREI_02.TXT block2.expected || fail "BEREI_02.TXT: $(od -c BEREI_02.TXT)"
if [ -f anker.exe ]; then
  printf '2\n1 0\n0 1\n' >Anker.dat
  status=0
  setsid -w "$wine" anker.exe W.WLD </dev/null >anker.out || status=$?
  [ "$status" = 0 ] || fail "anker.exe exit $status: $(cat anker.out)"
  printf '000002\r\n000002\r\n000014\r\n  2 :000955\r\n  2 :000956\r\n' >anker.expected
  cmp anker.out anker.expected || fail "anker.exe wrote: $(od -c anker.out)"
  marked=$(od -An -tx1 -j 2388 -N 4 W.WLD | tr -d ' ')
  [ "$marked" = 00414203 ] || fail "block 2 data after anker.exe: $marked"
fi
if [ -f weltwerk-worldgen.exe ]; then
  status=0
  setsid -w "$wine" weltwerk-worldgen.exe 2 2 14 G.WLD </dev/null >worldgen.out 2>&1 || status=$?
  [ "$status" = 0 ] || fail "weltwerk-worldgen.exe exit $status: $(cat worldgen.out)"
  [ "$(stat -c %s G.WLD)" = 2632 ] || fail "weltwerk-worldgen.exe wrote $(stat -c %s G.WLD) bytes"
fi
echo "zip ok: $(basename "$zip"), $(wc -l <<<"$files") files"
