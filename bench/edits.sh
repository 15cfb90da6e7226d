#!/usr/bin/env bash
# Times the checked world write against kartex on tmpfs (/dev/shm) and on the
# disk of the project's folder in one run: textkart with every byte of block 2
# of a 2048 x 2048 world changed and its undo, kartgrid patch of 300,000
# scattered changes and its undo. Each round times every row on both file
# systems in turn, so both meet the same load; prints the medians as one
# table. Takes the build folder as its argument; `make bench` runs it after
# bench/run.sh. Its files (some 1.1 GB on each) are removed at the end.
set -euo pipefail
shopt -s inherit_errexit
build=$(cd "${1:-build}" && pwd)
rounds=${RUNS:-5}
here=$(cd "$(dirname "$0")" && pwd)

kartex="$build/kartex/kartex"
textkart="$build/textkart/textkart"
kartgrid="$build/kartgrid/kartgrid"
worldgen="$build/tools/weltwerk-worldgen"

disk=$(realpath -m "$here/../scratch/bench-edits")
memory=
if [[ -d /dev/shm && -w /dev/shm ]]; then
  memory=$(mktemp -d /dev/shm/weltwerk-bench.XXXXXX)
fi
rm -rf "$disk"
mkdir -p "$disk"
trap 'rm -rf "$disk" ${memory:+"$memory"}; rmdir --ignore-fail-on-non-empty "$(dirname "$disk")"' EXIT
places=("$disk")
[[ -n $memory ]] && places=("$memory" "$disk")

now_us() { echo $(($(date +%s%N) / 1000)); }
# timed PREPARE COMMAND...: PREPARE untimed, then COMMAND; prints microseconds.
timed() {
  eval "$1"
  shift
  local start
  start=$(now_us)
  "$@" >/dev/null
  echo $(($(now_us) - start))
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# The same files in each place: the world and kartex's dump with every digit
# of block 2's matrix one up; the world with 300,000 bytes changed, and the
# change list that makes it.
prepare() { # PLACE
  local place=$1
  mkdir -p "$place/block" "$place/patch"
  "$worldgen" 2048 2048 14 "$place/block/WORLD.ORIG"
  cp "$place/block/WORLD.ORIG" "$place/block/WORLD.WLD"
  (cd "$place/block" && "$kartex" WORLD.WLD >/dev/null)
  local text="$place/block/BEREI_02.TXT"
  { head -n 1 "$text"; tail -n +2 "$text" | tr '0123456789ABCDEF' '123456789ABCDEF0'; } >"$text.new"
  mv "$text.new" "$text"
  python3 - "$place/block/WORLD.ORIG" "$place/patch/MANY.WLD" 300000 <<'PY'
import random, sys
data = bytearray(open(sys.argv[1], "rb").read())
rng = random.Random(int(sys.argv[3]))
for at in rng.sample(range(2352, len(data)), int(sys.argv[3])):
    data[at] ^= 0x5A
open(sys.argv[2], "wb").write(data)
PY
  "$kartgrid" diff "$place/block/WORLD.ORIG" "$place/patch/MANY.WLD" >"$place/patch/MANY.DIFF" ||
    [ $? -eq 1 ]
}
for place in "${places[@]}"; do prepare "$place"; done

# Each row of one place, once: kartex's dump into a folder of its own, the
# edits from the original world with no journal beside it (region files newer
# than the world, so none is stale; the copy synced, so an edit's sync carries
# its own writes alone), each undo right after its edit.
declare -A times
round() { # PLACE NAME
  local b="$1/block" p="$1/patch" name=$2
  local fresh="cp $b/WORLD.ORIG $b/WORLD.WLD; rm -f $b/WORLD.WLD-journal*; touch $b/BEREI_*.TXT; touch -d '2 seconds ago' $b/WORLD.WLD; sync $b/WORLD.WLD"
  mkdir -p "$1/dump"
  cp -f "$b/WORLD.ORIG" "$1/dump/WORLD.WLD"
  dump() { (cd "$1/dump" && "$kartex" WORLD.WLD); }
  times[$name.kartex]+="$(timed "rm -f $1/dump/BEREI_*.TXT" dump "$1") "
  edit() { (cd "$b" && "$textkart" WORLD.WLD); }
  times[$name.block]+="$(timed "$fresh" edit) "
  undo() { (cd "$b" && "$textkart" --undo WORLD.WLD); }
  times[$name.block_undo]+="$(timed : undo) "
  cmp -s "$b/WORLD.WLD" "$b/WORLD.ORIG" || { echo "bench: the undo did not give the world back" >&2; exit 1; }
  local world="cp $b/WORLD.ORIG $p/W.WLD; rm -f $p/W.WLD-journal*; sync $p/W.WLD"
  times[$name.patch]+="$(timed "$world" "$kartgrid" patch "$p/W.WLD" "$p/MANY.DIFF") "
  cmp -s "$p/W.WLD" "$p/MANY.WLD" || { echo "bench: patch gave other bytes" >&2; exit 1; }
  times[$name.patch_undo]+="$(timed : "$kartgrid" undo "$p/W.WLD") "
  cmp -s "$p/W.WLD" "$b/WORLD.ORIG" || { echo "bench: kartgrid undo did not give the world back" >&2; exit 1; }
}
# One warm-up round, then the timed ones.
for ((r = 0; r <= rounds; r++)); do
  for place in "${places[@]}"; do
    name=disk
    [[ $place == "$memory" ]] && name=tmpfs
    round "$place" "$name"
  done
  if ((r == 0)); then times=(); fi
done

med() { tr ' ' '\n' <<<"${times[$1]}" | grep . | median; }
row() { printf '%-44s %s\n' "$1" "$2" | sed 's/ *$//'; }
cell() { # NAME ROW: the median, and its ratio to kartex's there
  local us k
  us=$(med "$1.$2")
  k=$(med "$1.kartex")
  if [[ $2 == kartex ]]; then
    awk -v us="$us" 'BEGIN {printf "%8.3f s       ", us / 1e6}'
  else
    awk -v us="$us" -v k="$k" 'BEGIN {printf "%8.3f s %5.2f ", us / 1e6, us / k}'
  fi
}
names=()
[[ -n $memory ]] && names+=(tmpfs)
names+=(disk)
printf '\nthe checked write, 2048 x 2048 world, 14 blocks; medians of %s rounds\n' "$rounds"
header=""
for name in "${names[@]}"; do header+=$(printf '%10s       ' "$name"); done
row "measure, vs kartex" "$header"
for item in kartex:"kartex" block:"textkart, all of block 2 changed" \
  block_undo:"textkart --undo of that edit" patch:"kartgrid patch, 300,000 bytes" \
  patch_undo:"kartgrid undo of that patch"; do
  line=""
  for name in "${names[@]}"; do line+=$(cell "$name" "${item%%:*}"); done
  row "${item#*:}" "$line"
done
