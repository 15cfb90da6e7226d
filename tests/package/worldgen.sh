#!/usr/bin/env bash
# weltwerk-worldgen as its page describes it: --map and the old word map
# after the file give the same world, block 2 holds no anchor mark in either
# form, --help explains the arguments, and a wrong command line is a usage
# error that writes nothing.
# Usage: worldgen.sh WELTWERK_WORLDGEN
set -euo pipefail
worldgen=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# marks FILE WIDTH HEIGHT: how many data bytes of block 2 have bit 0x40 set.
marks() {
  local points=$(($2 * $3))
  od -An -tu1 -v -j $((2352 + (points + 16) + 16)) -N "$points" "$1" |
    awk '{ for (i = 1; i <= NF; ++i) if (int($i / 64) % 2) ++n } END { print n + 0 }'
}

"$worldgen" --map 300 200 14 MAP.WLD
"$worldgen" 300 200 14 OLD.WLD map
"$worldgen" 300 200 14 NOISE.WLD
cmp -s MAP.WLD OLD.WLD || fail "--map and the word map give different worlds"
! cmp -s MAP.WLD NOISE.WLD || fail "--map gives the noise world"
for world in MAP.WLD NOISE.WLD; do
  [ "$(marks $world 300 200)" = 0 ] || fail "$world: $(marks $world 300 200) anchor marks in block 2"
done

help=$("$worldgen" --help) || fail "--help exit $?"
for word in WIDTH HEIGHT BLOCKS FILE --map 0x40; do
  grep -qF -- "$word" <<<"$help" || fail "--help does not explain $word: $help"
done

while IFS= read -r arguments; do
  code=0
  # shellcheck disable=SC2086
  "$worldgen" $arguments >out 2>err || code=$?
  [ $code = 2 ] || fail "\"$arguments\": exit $code, not 2"
  grep -q '^usage: weltwerk-worldgen \[--map\] WIDTH HEIGHT BLOCKS FILE$' err ||
    fail "\"$arguments\": no usage line: $(cat err)"
  [ ! -e BAD.WLD ] || fail "\"$arguments\" wrote BAD.WLD"
done <<'CASES'
5 3 14
5 3 14 BAD.WLD maps
--mapp 5 3 14 BAD.WLD
32768 3 14 BAD.WLD
5 3 -1 BAD.WLD
--map 5 3 14 BAD.WLD map extra
CASES
[ $status = 0 ] && echo "worldgen: as its page says"
exit $status
