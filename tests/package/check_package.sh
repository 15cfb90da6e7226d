#!/usr/bin/env bash
# The package as a user gets it: its control fields, exactly the files it
# should hold, and, unpacked with dpkg -x into a scratch root, the tools at
# work on a small world, every manual page open, the examples of the pages
# working as written, and the completion in bash-completion's folder.
set -euo pipefail
out=$1 version=$2 with_anker=$3 with_kartgrid=$4
deb=$(echo "$out"/*.deb)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

tools=(kartex textkart)
[ "$with_anker" = 1 ] && tools+=(anker)
[ "$with_kartgrid" = 1 ] && tools+=(kartgrid)
programs=("${tools[@]}" weltwerk-worldgen)
here=$(cd "$(dirname "$0")" && pwd)

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = weltwerk ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture: $(field Architecture)"
field Maintainer | grep -q '^[^<]\+ <[^@>]\+@[^>]\+>$' || fail "Maintainer: $(field Maintainer)"
field Depends | grep -q '^libc6 (>= ' || fail "Depends not computed: $(field Depends)"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 1 ] || fail "no extended description"

# Nothing more and nothing less: no test program slips in.
expected=$(
  for program in "${programs[@]}"; do
    echo "./usr/bin/$program"
    echo "./usr/share/man/man1/$program.1.gz"
    echo "./usr/share/bash-completion/completions/$program"
  done
  printf './usr/share/doc/weltwerk/%s\n' README.md changelog.gz copyright
  echo ./usr/share/lintian/overrides/weltwerk
)
files=$(dpkg -c "$deb" | awk '$1 !~ /^d/ { print $6 }')
[ "$(sort <<<"$files")" = "$(sort <<<"$expected")" ] ||
  fail "files differ: $(diff <(sort <<<"$expected") <(sort <<<"$files") | grep '^[<>]' | tr '\n' ' ')"

dpkg -x "$deb" "$root"

# The licence, in Debian's machine-readable form.
copyright=$root/usr/share/doc/weltwerk/copyright
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" &&
  grep -qx 'License: Expat' "$copyright" || fail "copyright: $(cat "$copyright")"

# Hardened as Debian builds its binaries: position-independent, relocations
# read-only and bound at start, stack canaries, and no .comment section
# naming the compilers. (Fortification leaves no mark to look for: the
# system calls go through the platform layer's table of pointers.)
for tool in "${programs[@]}"; do
  elf=$(readelf -hlSdW --dyn-syms "$root/usr/bin/$tool")
  grep -q 'Type: *DYN' <<<"$elf" || fail "$tool is not position-independent"
  grep -q GNU_RELRO <<<"$elf" || fail "$tool has no read-only relocations"
  grep -q 'FLAGS.*\bNOW\b' <<<"$elf" || fail "$tool is not bound at start"
  grep -q __stack_chk_fail <<<"$elf" || fail "$tool has no stack protector"
  ! grep -q '\.comment' <<<"$elf" || fail "$tool keeps its .comment section"
done
mkdir "$root/work"
cd "$root/work"

# A 2 x 2 map: a header of zeros that ends with width 2 and height 2, and 14
# blocks, each a named block header and the data bytes 00 01 02 03.
{
  head -c 2348 /dev/zero
  printf '\x02\x00\x02\x00'
  for k in $(seq 1 14); do printf 'Block %02d ~~~~~~~\x00\x01\x02\x03' "$k"; done
} >W.WLD

# setsid: no controlling terminal, so console lines come to standard output.
status=0
setsid -w "$root/usr/bin/kartex" W.WLD >kartex.out || status=$?
[ "$status" = 0 ] || fail "kartex exit $status: $(cat kartex.out)"
[ ! -s kartex.out ] || fail "kartex wrote: $(cat kartex.out)"
[ "$(ls BEREI_*.TXT | wc -l)" = 15 ] || fail "region files: $(ls BEREI_*.TXT)"
[ "$(stat -c %s BEREI_00.TXT)" = 11475 ] || fail "BEREI_00.TXT is $(stat -c %s BEREI_00.TXT) bytes"
printf '000944 : 42 6C 6F 63 6B 20 30 32 20 7E 7E 7E 7E 7E 7E 7E  | Block 02 ~~~~~~~\r\n00 01 \r\n02 03 \r\n\r\n' >block2.expected
cmp BEREI_02.TXT block2.expected || fail "BEREI_02.TXT: $(od -c BEREI_02.TXT)"

# textkart reads the dump back: nothing to change, and an edit of block 1's
# first data byte (00 to 7F) reaches the world file.
status=0
"$root/usr/bin/textkart" W.WLD >textkart.out 2>&1 || status=$?
[ "$status" = 0 ] || fail "textkart exit $status: $(cat textkart.out)"
printf 'total: changed 0 bytes in 0 of 15 region files\n' | cmp - textkart.out ||
  fail "textkart wrote: $(cat textkart.out)"
sed -i '2s/^00/7F/' BEREI_01.TXT
"$root/usr/bin/textkart" W.WLD >textkart.out 2>&1 || fail "textkart exit $?: $(cat textkart.out)"
[ "$(od -An -tx1 -j 2368 -N 1 W.WLD | tr -d ' ')" = 7f ] || fail "textkart did not write 2368"
sed -i '2s/^7F/00/' BEREI_01.TXT
"$root/usr/bin/textkart" W.WLD >textkart.out 2>&1 || fail "textkart exit $?: $(cat textkart.out)"

if [ "$with_kartgrid" = 1 ]; then
  # Block 1 as a picture, and that picture read back: nothing to change.
  "$root/usr/bin/kartgrid" export -b 1 W.WLD >kartgrid.out 2>&1 ||
    fail "kartgrid export exit $?: $(cat kartgrid.out)"
  [ "$(head -c 8 BEREI_01.PNG | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
    fail "BEREI_01.PNG is no PNG"
  "$root/usr/bin/kartgrid" import -n W.WLD BEREI_01.PNG >kartgrid.out 2>&1 ||
    fail "kartgrid import exit $?: $(cat kartgrid.out)"
  printf 'total: would change 0 bytes in 0 of 1 picture\n' | cmp - kartgrid.out ||
    fail "kartgrid import wrote: $(cat kartgrid.out)"
fi

if [ "$with_anker" = 1 ]; then
  # Points (1, 0) and (0, 1) of block 2, whose data bytes start at 2388.
  printf '2\n1 0\n0 1\n' >Anker.dat
  status=0
  setsid -w "$root/usr/bin/anker" W.WLD >anker.out || status=$?
  [ "$status" = 0 ] || fail "anker exit $status: $(cat anker.out)"
  printf '000002\r\n000002\r\n000014\r\n  2 :000955\r\n  2 :000956\r\n' >anker.expected
  cmp anker.out anker.expected || fail "anker wrote: $(od -c anker.out)"
  marked=$(od -An -tx1 -j 2388 -N 4 W.WLD | tr -d ' ')
  [ "$marked" = 00414203 ] || fail "block 2 data bytes: $marked"
  [ "$(stat -c %s W.WLD)" = 2632 ] || fail "world file is $(stat -c %s W.WLD) bytes"
fi

for tool in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$tool.1.gz
  MANWIDTH=80 man --warnings -l "$page" >"$tool.page" 2>"$tool.warnings" || fail "man -l $page"
  [ ! -s "$tool.warnings" ] || fail "$tool.1: $(cat "$tool.warnings")"
  grep -q "^ *$tool - " "$tool.page" || fail "$tool.1 has no NAME line for $tool"
done

# The pages' examples, with the package's programs, the generator of their
# sample worlds among them.
pages=()
for program in "${programs[@]}"; do
  gzip -dc "$root/usr/share/man/man1/$program.1.gz" >"$program.1"
  pages+=("$program.1")
done
"$here/man_examples.sh" "$root/usr/bin" "${pages[@]}" >examples.log || fail "$(cat examples.log)"
"$here/completion.sh" "$here/../../completion/weltwerk.bash" \
  --installed "$root/usr/share/bash-completion/completions" "${programs[@]}" >completion.log ||
  fail "completion: $(cat completion.log)"
