#!/usr/bin/env bash
# Times kartex against xxd and against copying its own output, measures its
# peak memory at two map sizes, times textkart's check of that output against
# kartex and one changed byte written back, textkart's whole changed block and
# its undo, times kartgrid's pictures against ImageMagick's and netpbm's on
# the same bytes, kartgrid diff, patch and CSV against cmp, kartex and od, a
# page of kartgrid view written and opened in chromium, and times anker on a
# 1 GiB world against a 3 KiB one and against the start of a program that
# does nothing. Prints one table; takes the build folder as its argument.
# Its files (some 600 MB) live in scratch/bench/, or in the folder that
# BENCH_SCRATCH names (one on /dev/shm, say, to take the disk out), and are
# removed at the end.
set -euo pipefail
# A failing command inside $(...) fails the benchmark too, so no figure is
# printed for a run that did not happen.
shopt -s inherit_errexit
build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-5}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(realpath -m "${BENCH_SCRATCH:-$here/../scratch/bench}")

# The peers it measures against and with; `make bench` installs them.
missing=()
command -v xxd >/dev/null || missing+=("xxd (Debian package xxd)")
[ -x /usr/bin/time ] || missing+=("/usr/bin/time (Debian package time)")
command -v convert >/dev/null || missing+=("convert (Debian package imagemagick)")
command -v pnmtopng >/dev/null || missing+=("rawtopgm and pnmtopng (Debian package netpbm)")
command -v node >/dev/null || missing+=("node (Debian package nodejs)")
[ -d "$here/../tests/browser/node_modules/playwright-core" ] || missing+=("playwright-core (tests/browser/install.sh)")
if [ ${#missing[@]} -gt 0 ]; then
  printf 'bench: missing %s\n' "${missing[@]}" >&2
  echo "bench: 'make bench' installs them" >&2
  exit 1
fi

rm -rf "$scratch"
mkdir -p "$scratch"
if [[ -n ${BENCH_SCRATCH:-} ]]; then
  trap 'rm -rf "$scratch"' EXIT
else
  trap 'rm -rf "$scratch"; rmdir --ignore-fail-on-non-empty "$(dirname "$scratch")"' EXIT
fi
cd "$scratch"

kartex="$build/kartex/kartex"
anker="$build/anker/anker"
textkart="$build/textkart/textkart"
kartgrid="$build/kartgrid/kartgrid"
worldgen="$build/tools/weltwerk-worldgen"

now_us() { echo $(($(date +%s%N) / 1000)); }

# median_us PREPARE COMMAND...: runs PREPARE untimed, then COMMAND timed, $runs
# times after one warm-up, and prints the median in microseconds. Outputs of
# the previous run are removed by PREPARE, so no run pays for emptying them.
median_us() {
  local prepare=$1
  shift
  local times=()
  eval "$prepare"
  "$@" >/dev/null
  for ((i = 0; i < runs; i++)); do
    eval "$prepare"
    local start
    start=$(now_us)
    "$@" >/dev/null
    times+=($(($(now_us) - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}

# peak_kb PREPARE COMMAND...: the median peak resident size over $runs runs.
peak_kb() {
  local prepare=$1
  shift
  for ((i = 0; i < runs; i++)); do
    eval "$prepare"
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
  done | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}

seconds() { awk -v us="$1" 'BEGIN {printf "%.3f s", us / 1e6}'; }
milliseconds() { awk -v us="$1" 'BEGIN {printf "%.2f ms", us / 1e3}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

mkdir big small
"$worldgen" 2048 2048 14 big/WORLD.WLD
"$worldgen" 64 64 14 small/WORLD.WLD
echo "world 2048 x 2048: $(stat -c %s big/WORLD.WLD) bytes; world 64 x 64: $(stat -c %s small/WORLD.WLD) bytes; $runs runs each, medians"

clear_regions='rm -f big/BEREI_*.TXT'
dump() { (cd big && "$kartex" WORLD.WLD); }
kartex_us=$(median_us "$clear_regions" dump)
region_bytes=$(cat big/BEREI_*.TXT | wc -c)

xxd_us=$(median_us 'rm -f big/WORLD.xxd' sh -c 'xxd big/WORLD.WLD > big/WORLD.xxd')

copy_regions() { for f in big/BEREI_*.TXT; do cat "$f" > "${f%.TXT}.CPY"; done; }
floor_us=$(median_us 'rm -f big/*.CPY' copy_regions)

big_kb=$(cd big && peak_kb 'rm -f BEREI_*.TXT' "$kartex" WORLD.WLD)
small_kb=$(cd small && peak_kb 'rm -f BEREI_*.TXT' "$kartex" WORLD.WLD)

# textkart reads back the region files the last runs above left: its check
# against kartex's dump time, its memory, one changed byte written back (the
# byte is put back untimed before each run, so each run writes it, and the
# world's time is set back, so no region file is as old as it and none is
# stale: file times come in steps of a clock tick, and equal ones count), every
# byte of block 2 changed, and the undo of that.
if [[ -x "$textkart" ]]; then
  check() { (cd big && "$textkart" -n WORLD.WLD); }
  textkart_us=$(median_us : check)
  textkart_big_kb=$(cd big && peak_kb : "$textkart" -n WORLD.WLD)
  textkart_small_kb=$(cd small && peak_kb : "$textkart" -n WORLD.WLD)
  edited=$((2352 + 16 + 2048 * 2048 + 16))
  byte=$(od -An -tu1 -j "$edited" -N 1 big/WORLD.WLD | tr -d ' ')
  printf '%02X' $((byte ^ 0xFF)) | dd of=big/BEREI_02.TXT bs=1 seek=78 conv=notrunc status=none
  put_back="printf '\\$(printf %03o "$byte")' | dd of=big/WORLD.WLD bs=1 seek=$edited conv=notrunc status=none; touch big/BEREI_*.TXT; touch -d '2 seconds ago' big/WORLD.WLD"
  apply() { (cd big && "$textkart" WORLD.WLD); }
  apply_us=$(median_us "$put_back" apply)
  eval "$put_back"
  # Every byte of block 2 changed: each hexadecimal digit of its matrix one up.
  cp big/WORLD.WLD big/WORLD.ORIG
  { head -n 1 big/BEREI_02.TXT; tail -n +2 big/BEREI_02.TXT | tr '0123456789ABCDEF' '123456789ABCDEF0'; } >big/BLOCK_02.TXT
  mv big/BLOCK_02.TXT big/BEREI_02.TXT
  restore="cp big/WORLD.ORIG big/WORLD.WLD; touch big/BEREI_*.TXT; touch -d '2 seconds ago' big/WORLD.WLD"
  block_us=$(median_us "$restore" apply)
  undo() { (cd big && "$textkart" --undo WORLD.WLD); }
  undo_us=$(median_us "$restore; apply >/dev/null 2>&1" undo)
  cmp -s big/WORLD.WLD big/WORLD.ORIG || { echo "bench: the undo did not give the world back" >&2; exit 1; }
  block_kb=$(cd big && peak_kb "cp WORLD.ORIG WORLD.WLD; touch BEREI_*.TXT; touch -d '2 seconds ago' WORLD.WLD" "$textkart" WORLD.WLD)
fi

# The history of the world's edits: kartgrid undo and redo of that step of
# block 2, and its undo under a newer step of one byte (undo --to 2), against
# kartex's dump; their peak memory; the step's files beside its journal; and
# kartgrid log of 32 steps of a small world, in batches of 50 runs.
if [[ -x "$textkart" && -x "$kartgrid" ]]; then
  fresh="cp big/WORLD.ORIG big/WORLD.WLD; rm -f big/WORLD.WLD-journal*; touch big/BEREI_*.TXT; touch -d '2 seconds ago' big/WORLD.WLD"
  eval "$fresh"
  apply >/dev/null
  step_bytes=$(stat -c %s big/WORLD.WLD-journal)
  index_line=$(tail -n 1 big/WORLD.WLD-journal-history | wc -c)
  cp big/WORLD.WLD big/APPLIED.WLD
  cp big/WORLD.WLD big/ONE.WLD
  printf '\001' | dd of=big/ONE.WLD bs=1 seek=$((2352 + 16 + 7)) conv=notrunc status=none
  { "$kartgrid" diff big/WORLD.WLD big/ONE.WLD >big/ONE.DIFF || [ $? -eq 1 ]; }
  applied="$fresh; apply >/dev/null"
  grid_undo_us=$(median_us "$applied" "$kartgrid" undo big/WORLD.WLD)
  cmp -s big/WORLD.WLD big/WORLD.ORIG || { echo "bench: kartgrid undo did not give the world back" >&2; exit 1; }
  undone="$applied; \"\$kartgrid\" undo big/WORLD.WLD >/dev/null"
  grid_redo_us=$(median_us "$undone" "$kartgrid" redo big/WORLD.WLD)
  cmp -s big/WORLD.WLD big/APPLIED.WLD || { echo "bench: kartgrid redo did not write the step again" >&2; exit 1; }
  stacked="$applied; \"\$kartgrid\" patch big/WORLD.WLD big/ONE.DIFF >/dev/null"
  grid_older_us=$(median_us "$stacked" "$kartgrid" undo --to 2 big/WORLD.WLD)
  cmp -s big/WORLD.WLD big/WORLD.ORIG || { echo "bench: kartgrid undo --to 2 did not give the world back" >&2; exit 1; }
  grid_undo_kb=$(peak_kb "$applied" "$kartgrid" undo big/WORLD.WLD)
  grid_redo_kb=$(peak_kb "$undone" "$kartgrid" redo big/WORLD.WLD)
  eval "$fresh"
  mkdir steps
  "$worldgen" 64 64 14 steps/WORLD.WLD
  cp steps/WORLD.WLD steps/OTHER.WLD
  printf '\001' | dd of=steps/OTHER.WLD bs=1 seek=$((2352 + 16 + 9)) conv=notrunc status=none
  { "$kartgrid" diff steps/WORLD.WLD steps/OTHER.WLD >steps/THERE || [ $? -eq 1 ]; }
  { "$kartgrid" diff steps/OTHER.WLD steps/WORLD.WLD >steps/BACK || [ $? -eq 1 ]; }
  for ((j = 0; j < 16; j++)); do
    "$kartgrid" patch steps/WORLD.WLD steps/THERE >/dev/null
    "$kartgrid" patch steps/WORLD.WLD steps/BACK >/dev/null
  done
  [ "$("$kartgrid" log steps/WORLD.WLD | grep -c '^[0-9]')" = 32 ] || { echo "bench: the history does not hold 32 steps" >&2; exit 1; }
  log_batch() { for ((j = 0; j < 50; j++)); do "$kartgrid" log "$@"; done; }
  log_us=$(($(median_us : log_batch steps/WORLD.WLD) / 50))
  log_kb=$(peak_kb : "$kartgrid" log steps/WORLD.WLD)
fi

# Each comparison is this row against the row it names after "vs": a time as
# this row's divided by that row's, a peak memory as this row's minus that
# row's.
row() { printf '%-48s %12s %10s\n' "$@" | sed 's/ *$//'; }
kib() { printf '%s KiB' "$1"; }
printf '\n'
row "measure" "value" "vs"
row "kartex, 2048 x 2048 ($((region_bytes / 1000000)) MB out)" "$(seconds "$kartex_us")" ""
row "xxd, same world, to a file, vs kartex" "$(seconds "$xxd_us")" "$(ratio "$xxd_us" "$kartex_us")"
row "floor: cat of the 15 region files, vs kartex" "$(seconds "$floor_us")" "$(ratio "$floor_us" "$kartex_us")"
row "kartex peak memory, 64 x 64" "$(kib "$small_kb")" ""
row "kartex peak memory, 2048 x 2048, vs 64 x 64" "$(kib "$big_kb")" "$(kib $((big_kb - small_kb)))"
if [[ -x "$textkart" ]]; then
  row "textkart -n, same world, vs kartex" "$(seconds "$textkart_us")" "$(ratio "$textkart_us" "$kartex_us")"
  row "textkart, 1 byte changed, vs textkart -n" "$(seconds "$apply_us")" "$(ratio "$apply_us" "$textkart_us")"
  row "textkart, all of block 2 changed, vs kartex" "$(seconds "$block_us")" "$(ratio "$block_us" "$kartex_us")"
  row "textkart --undo of that edit, vs kartex" "$(seconds "$undo_us")" "$(ratio "$undo_us" "$kartex_us")"
  row "textkart peak memory, all of block 2" "$(kib "$block_kb")" ""
  row "textkart -n peak memory, 64 x 64" "$(kib "$textkart_small_kb")" ""
  row "textkart -n peak memory, 2048 x 2048, vs 64 x 64" "$(kib "$textkart_big_kb")" "$(kib $((textkart_big_kb - textkart_small_kb)))"
fi
if [[ -x "$textkart" && -x "$kartgrid" ]]; then
  row "kartgrid undo, that step of block 2, vs kartex" "$(seconds "$grid_undo_us")" "$(ratio "$grid_undo_us" "$kartex_us")"
  row "kartgrid redo of it, vs kartex" "$(seconds "$grid_redo_us")" "$(ratio "$grid_redo_us" "$kartex_us")"
  row "kartgrid undo --to 2, it under 1 byte, vs kartex" "$(seconds "$grid_older_us")" "$(ratio "$grid_older_us" "$kartex_us")"
  row "kartgrid undo peak memory, that step" "$(kib "$grid_undo_kb")" ""
  row "kartgrid redo peak memory, that step" "$(kib "$grid_redo_kb")" ""
  row "the step's journal, bytes" "$step_bytes" ""
  row "its history: journal and index line, vs journal" "$((step_bytes + index_line))" "+$index_line"
  row "kartgrid log, 32 steps" "$(milliseconds "$log_us")" ""
  row "kartgrid log peak memory, 32 steps" "$(kib "$log_kb")" ""
fi

# kartgrid on a 4096 x 4096 block of map-like bytes (areas of a few values,
# 2 % noise), written as PNG by kartgrid, by ImageMagick and by netpbm from
# the same bytes, and read back by kartgrid (every check, -n) and by
# ImageMagick; then the widest map, and the peak memory at three sizes.
if [[ -x "$kartgrid" ]]; then
  mkdir pic wide tiny_map
  "$worldgen" 4096 4096 1 pic/WORLD.WLD map
  tail -c $((4096 * 4096)) pic/WORLD.WLD >pic/RAW
  "$worldgen" 32767 64 1 wide/WORLD.WLD map
  "$worldgen" 64 64 1 tiny_map/WORLD.WLD map
  grid_export_us=$(median_us 'rm -f pic/k.png' "$kartgrid" export -b 1 -o pic/k.png pic/WORLD.WLD)
  magick_export_us=$(median_us 'rm -f pic/m.png' convert -size 4096x4096 -depth 8 gray:pic/RAW pic/m.png)
  netpbm() { rawtopgm 4096 4096 pic/RAW | pnmtopng >pic/n.png; }
  netpbm_export_us=$(median_us 'rm -f pic/n.png' netpbm)
  grid_bytes=$(stat -c %s pic/k.png)
  magick_bytes=$(stat -c %s pic/m.png)
  grid_import_us=$(median_us : "$kartgrid" import -n pic/WORLD.WLD pic/k.png)
  # The same import into a copy with one byte changed, which it writes back
  # through the journal; the copy is made afresh, untimed, before each run.
  edited="cp pic/WORLD.WLD pic/EDITED.WLD && rm -f pic/EDITED.WLD-journal* &&
    printf '\\377' | dd of=pic/EDITED.WLD bs=1 seek=$((2352 + 16 + 5000)) conv=notrunc status=none"
  grid_write_us=$(median_us "$edited" "$kartgrid" import pic/EDITED.WLD pic/k.png)
  cmp -s pic/EDITED.WLD pic/WORLD.WLD || { echo "bench: kartgrid import did not write the byte back" >&2; exit 1; }
  magick_import_us=$(median_us 'rm -f pic/out.gray' convert pic/k.png -depth 8 gray:pic/out.gray)
  cmp -s pic/out.gray pic/RAW || { echo "bench: ImageMagick reads other bytes from kartgrid's PNG" >&2; exit 1; }
  wide_export_us=$(median_us 'rm -f wide/k.png' "$kartgrid" export -b 1 -o wide/k.png wide/WORLD.WLD)
  wide_import_us=$(median_us : "$kartgrid" import -n wide/WORLD.WLD wide/k.png)
  grid_peak() { # FOLDER: the peak of export, then of import
    peak_kb "rm -f $1/k.png" "$kartgrid" export -b 1 -o "$1/k.png" "$1/WORLD.WLD"
    peak_kb : "$kartgrid" import -n "$1/WORLD.WLD" "$1/k.png"
  }
  pic_kb=($(grid_peak pic))
  wide_kb=($(grid_peak wide))
  tiny_kb=($(grid_peak tiny_map))
  row "kartgrid export, 4096 x 4096 map-like, PNG" "$(seconds "$grid_export_us")" ""
  row "ImageMagick convert, same bytes, vs kartgrid" "$(seconds "$magick_export_us")" "$(ratio "$magick_export_us" "$grid_export_us")"
  row "rawtopgm | pnmtopng, same bytes, vs kartgrid" "$(seconds "$netpbm_export_us")" "$(ratio "$netpbm_export_us" "$grid_export_us")"
  row "ImageMagick's PNG, its size" "$(kib $((magick_bytes / 1024)))" ""
  row "kartgrid's PNG, its size, vs ImageMagick's (ratio)" "$(kib $((grid_bytes / 1024)))" "$(ratio "$grid_bytes" "$magick_bytes")"
  row "ImageMagick convert, that PNG to gray" "$(seconds "$magick_import_us")" ""
  row "kartgrid import -n, that PNG, vs ImageMagick" "$(seconds "$grid_import_us")" "$(ratio "$grid_import_us" "$magick_import_us")"
  row "kartgrid import, 1 byte written, vs import -n" "$(seconds "$grid_write_us")" "$(ratio "$grid_write_us" "$grid_import_us")"
  row "kartgrid export, 32767 x 64" "$(seconds "$wide_export_us")" ""
  row "kartgrid import -n, 32767 x 64" "$(seconds "$wide_import_us")" ""
  row "kartgrid export peak memory, 64 x 64" "$(kib "${tiny_kb[0]}")" ""
  row "kartgrid export peak memory, 4096 x 4096, vs 64 x 64" "$(kib "${pic_kb[0]}")" "$(kib $((pic_kb[0] - tiny_kb[0])))"
  row "kartgrid export peak memory, 32767 x 64, vs 64 x 64" "$(kib "${wide_kb[0]}")" "$(kib $((wide_kb[0] - tiny_kb[0])))"
  row "kartgrid import peak memory, 64 x 64" "$(kib "${tiny_kb[1]}")" ""
  row "kartgrid import peak memory, 4096 x 4096, vs 64 x 64" "$(kib "${pic_kb[1]}")" "$(kib $((pic_kb[1] - tiny_kb[1])))"
  row "kartgrid import peak memory, 32767 x 64, vs 64 x 64" "$(kib "${wide_kb[1]}")" "$(kib $((wide_kb[1] - tiny_kb[1])))"
fi

# kartgrid diff against cmp -l on the 2048 x 2048 world and copies of it
# with 1,000 and 300,000 bytes changed, its memory there and at 8192 x 8192;
# patch of the 300,000 against kartex's dump of that world; CSV of a 4096 x
# 4096 block against od and sed writing the same text; and an area's CSV of
# a 16384 x 16384 world against that of a whole world of the area's size.
if [[ -x "$kartgrid" ]]; then
  mkdir changes
  changed() { # FROM TO COUNT: TO is FROM with COUNT bytes after the header changed
    python3 - "$@" <<'PY'
import random, sys
data = bytearray(open(sys.argv[1], "rb").read())
rng = random.Random(int(sys.argv[3]))
for at in rng.sample(range(2352, len(data)), int(sys.argv[3])):
    data[at] ^= 0x5A
open(sys.argv[2], "wb").write(data)
PY
  }
  changed big/WORLD.WLD changes/FEW.WLD 1000
  changed big/WORLD.WLD changes/MANY.WLD 300000
  "$worldgen" 8192 8192 1 changes/HUGE.WLD
  changed changes/HUGE.WLD changes/HUGE2.WLD 1000
  # Both write their lines to a file: GNU cmp stops at the first difference
  # when its output is /dev/null. An exit of 1 (the worlds differ) is no
  # failure of the benchmark.
  differ() { "$@" >changes/LINES || [ $? -eq 1 ]; }
  diff_few_us=$(median_us 'rm -f changes/LINES' differ "$kartgrid" diff big/WORLD.WLD changes/FEW.WLD)
  cmp_few_us=$(median_us 'rm -f changes/LINES' differ cmp -l big/WORLD.WLD changes/FEW.WLD)
  diff_many_us=$(median_us 'rm -f changes/LINES' differ "$kartgrid" diff big/WORLD.WLD changes/MANY.WLD)
  cmp_many_us=$(median_us 'rm -f changes/LINES' differ cmp -l big/WORLD.WLD changes/MANY.WLD)
  # Through sh, whose child's peak /usr/bin/time counts, for the same reason.
  differing=(sh -c '"$0" "$@"; [ $? -le 1 ]' "$kartgrid" diff)
  diff_big_kb=$(peak_kb : "${differing[@]}" big/WORLD.WLD changes/MANY.WLD)
  diff_huge_kb=$(peak_kb : "${differing[@]}" changes/HUGE.WLD changes/HUGE2.WLD)
  differ "$kartgrid" diff big/WORLD.WLD changes/MANY.WLD
  mv changes/LINES changes/MANY.DIFF
  restore='cp big/WORLD.WLD changes/W.WLD; rm -f changes/W.WLD-journal*'
  patch_us=$(median_us "$restore" "$kartgrid" patch changes/W.WLD changes/MANY.DIFF)
  cmp -s changes/W.WLD changes/MANY.WLD || { echo "bench: patch gave other bytes" >&2; exit 1; }
  patch_kb=$(peak_kb "$restore" "$kartgrid" patch changes/W.WLD changes/MANY.DIFF)
  # The reading alone: every line parsed and checked against the world, nothing written.
  patch_read_us=$(median_us "$restore" "$kartgrid" patch -n changes/W.WLD changes/MANY.DIFF)
  csv_us=$(median_us 'rm -f pic/k.csv' "$kartgrid" export -f csv -b 1 -o pic/k.csv pic/WORLD.WLD)
  od_csv() {
    od -An -v -tu1 -w4096 -j $((2352 + 16)) -N $((4096 * 4096)) pic/WORLD.WLD |
      sed 's/^ *//; s/  */,/g' >pic/od.csv
  }
  od_us=$(median_us 'rm -f pic/od.csv' od_csv)
  cmp -s pic/k.csv pic/od.csv || { echo "bench: od and sed write another CSV" >&2; exit 1; }
  csv_kb=$(peak_kb 'rm -f pic/k.csv' "$kartgrid" export -f csv -b 1 -o pic/k.csv pic/WORLD.WLD)
  csv_import_us=$(median_us : "$kartgrid" import -n -b 1 pic/WORLD.WLD pic/k.csv)
  json_us=$(median_us 'rm -f pic/k.json' "$kartgrid" export -f json -b 1 -o pic/k.json pic/WORLD.WLD)
  json_mb=$(($(stat -c %s pic/k.json) / 1000000))
  json_import_us=$(median_us : "$kartgrid" import -n pic/WORLD.WLD pic/k.json)
  json_import_kb=$(peak_kb : "$kartgrid" import -n pic/WORLD.WLD pic/k.json)
  mkdir area
  "$worldgen" 16384 16384 0 area/WORLD.WLD
  truncate -s $((2352 + 16 + 16384 * 16384)) area/WORLD.WLD
  "$worldgen" 64 32 1 area/SMALL.WLD
  # Batches of 50 runs, so the time of one run stands out of the noise of
  # starting a process.
  csv_batch() { for ((j = 0; j < 50; j++)); do "$kartgrid" export -f csv -b 1 -o - "$@"; done; }
  area_us=$(($(median_us : csv_batch -a 5000,9000,64,32 area/WORLD.WLD) / 50))
  whole_us=$(($(median_us : csv_batch area/SMALL.WLD) / 50))
  row "kartgrid diff, 2048 x 2048, 1,000 bytes" "$(seconds "$diff_few_us")" ""
  row "cmp -l, same pair, vs kartgrid diff" "$(seconds "$cmp_few_us")" "$(ratio "$cmp_few_us" "$diff_few_us")"
  row "kartgrid diff, 2048 x 2048, 300,000 bytes" "$(seconds "$diff_many_us")" ""
  row "cmp -l, same pair, vs kartgrid diff" "$(seconds "$cmp_many_us")" "$(ratio "$cmp_many_us" "$diff_many_us")"
  row "kartgrid diff peak memory, 2048 x 2048" "$(kib "$diff_big_kb")" ""
  row "kartgrid diff peak memory, 8192 x 8192, vs 2048" "$(kib "$diff_huge_kb")" "$(kib $((diff_huge_kb - diff_big_kb)))"
  row "kartgrid patch, 300,000 bytes, vs kartex" "$(seconds "$patch_us")" "$(ratio "$patch_us" "$kartex_us")"
  row "kartgrid patch -n, the same list read, vs kartex" "$(seconds "$patch_read_us")" "$(ratio "$patch_read_us" "$kartex_us")"
  row "kartgrid patch peak memory, 300,000 bytes" "$(kib "$patch_kb")" ""
  row "kartgrid export CSV, 4096 x 4096" "$(seconds "$csv_us")" ""
  row "od | sed, same CSV, vs kartgrid" "$(seconds "$od_us")" "$(ratio "$od_us" "$csv_us")"
  row "kartgrid export CSV peak memory, 4096 x 4096" "$(kib "$csv_kb")" ""
  row "kartgrid import -n, that CSV, vs its export" "$(seconds "$csv_import_us")" "$(ratio "$csv_import_us" "$csv_us")"
  row "kartgrid export JSON, 4096 x 4096 ($json_mb MB)" "$(seconds "$json_us")" ""
  row "kartgrid import -n, that JSON, vs its export" "$(seconds "$json_import_us")" "$(ratio "$json_import_us" "$json_us")"
  row "kartgrid import -n JSON peak memory" "$(kib "$json_import_kb")" ""
  row "kartgrid CSV, whole 64 x 32 world" "$(milliseconds "$whole_us")" ""
  row "kartgrid CSV, 64 x 32 area of 16384 x 16384, vs whole" "$(milliseconds "$area_us")" "$(ratio "$area_us" "$whole_us")"
  rm -rf changes area
fi

# kartgrid view on 14 blocks of 4096 x 4096 map-like bytes: the page written,
# then opened in chromium (bench/view_open.js): the first block drawn, every
# block read, another block shown and a zoom step, in milliseconds, the
# page's longest task and its tab's peak memory; the same for 14 blocks of
# 2048 x 2048, for the 4096 x 4096 page with --diff (3 points differ) and
# for one block of 8192 x 8192. Each page is opened $runs times; the rows are
# medians.
if [[ -x "$kartgrid" ]]; then
  mkdir page
  "$worldgen" --map 4096 4096 14 page/WORLD.WLD
  view_us=$(median_us 'rm -f page/WORLD.html' "$kartgrid" view -o page/WORLD.html page/WORLD.WLD)
  view_kb=$(peak_kb 'rm -f page/WORLD.html' "$kartgrid" view -o page/WORLD.html page/WORLD.WLD)
  page_bytes=$(stat -c %s page/WORLD.html)
  cp page/WORLD.WLD page/OTHER.WLD
  for at in 1000 $((2 * (16 + 4096 * 4096) + 77777)) $((9 * (16 + 4096 * 4096) + 123456)); do
    printf '\377' | dd of=page/OTHER.WLD bs=1 seek=$((2352 + 16 + at)) conv=notrunc status=none
  done
  diff_us=$(median_us 'rm -f page/DIFF.html' "$kartgrid" view -d page/OTHER.WLD -o page/DIFF.html page/WORLD.WLD)
  "$worldgen" --map 2048 2048 14 page/SMALL.WLD
  "$kartgrid" view -o page/SMALL.html page/SMALL.WLD >/dev/null
  "$worldgen" --map 8192 8192 1 page/HUGE.WLD
  "$kartgrid" view -o page/HUGE.html page/HUGE.WLD >/dev/null
  # opened PAGE: one JSON line per field, each field's median over $runs runs.
  opened() {
    for ((i = 0; i < runs; i++)); do node "$here/view_open.js" "$1"; done |
      python3 -c '
import json, statistics, sys
runs = [json.loads(line) for line in sys.stdin]
for run in runs:
    if run["state"] != "ready" or run["errors"]:
        sys.exit("bench: the page was not read cleanly: %s" % run)
for key in runs[0]:
    if isinstance(runs[0][key], int):
        print("%s %d" % (key, statistics.median(run[key] for run in runs)))'
  }
  big_page=$(opened page/WORLD.html)
  diff_page=$(opened page/DIFF.html)
  small_page=$(opened page/SMALL.html)
  huge_page=$(opened page/HUGE.html)
  field() { awk -v key="$2" '$1 == key {print $2}' <<<"$1"; }
  row "kartgrid view, 14 x 4096 x 4096 map-like" "$(seconds "$view_us")" ""
  row "kartgrid view -d, the same and 3 points differ" "$(seconds "$diff_us")" ""
  row "kartgrid view peak memory" "$(kib "$view_kb")" ""
  row "its page" "$(kib $((page_bytes / 1024)))" ""
  for which in small big diff huge; do
    case $which in
      small) opened_page=$small_page name="14 x 2048" ;;
      big) opened_page=$big_page name="14 x 4096" ;;
      diff) opened_page=$diff_page name="14 x 4096 -d" ;;
      huge) opened_page=$huge_page name="1 x 8192" ;;
    esac
    # Chromium reports the tasks of 50 ms and more only.
    longest=$(field "$opened_page" longest)
    [[ $longest -ge 50 ]] && longest="$longest ms" || longest="< 50 ms"
    row "chromium, page $name: first block drawn" "$(field "$opened_page" first) ms" ""
    row "chromium, page $name: all blocks read" "$(field "$opened_page" ready) ms" ""
    row "chromium, page $name: another block shown" "$(field "$opened_page" switched) ms" ""
    row "chromium, page $name: a zoom step" "$(field "$opened_page" zoomed) ms" ""
    row "chromium, page $name: longest task" "$longest" ""
    row "chromium, page $name: the tab's peak memory" "$(field "$opened_page" tab_mb) MB" ""
  done
  rm -rf page
fi

# kartgrid's Tiled maps of the whole 2048 x 2048 world, 14 layers: the TMX
# export (CSV layer data, and zstd) against the CSV export of the same 14
# blocks, and the TMX import -n against the 14 CSV imports -n; the peak
# memory of each (an import holds each layer of the map, a byte a tile,
# until the map has ended: the tileset may come after the layers).
if [[ -x "$kartgrid" ]]; then
  mkdir tiled tiled/csv
  csv_all_us=$(median_us 'rm -f tiled/csv/*' "$kartgrid" export -f csv -o tiled/csv big/WORLD.WLD)
  tmx_us=$(median_us 'rm -f tiled/w.tmx' "$kartgrid" export -f tmx -o tiled/w.tmx big/WORLD.WLD)
  zstd_us=$(median_us 'rm -f tiled/z.tmx' "$kartgrid" export -f tmx --encoding base64-zstd -o tiled/z.tmx big/WORLD.WLD)
  import_csv() {
    for block in $(seq 1 14); do
      "$kartgrid" import -n -b "$block" big/WORLD.WLD "tiled/csv/BEREI_$(printf %02d "$block").CSV" || return 1
    done
  }
  csv_import_us=$(median_us : import_csv)
  tmx_import_us=$(median_us : "$kartgrid" import -n big/WORLD.WLD tiled/w.tmx)
  zstd_import_us=$(median_us : "$kartgrid" import -n big/WORLD.WLD tiled/z.tmx)
  tmx_export_kb=$(peak_kb 'rm -f tiled/w.tmx' "$kartgrid" export -f tmx -o tiled/w.tmx big/WORLD.WLD)
  zstd_export_kb=$(peak_kb 'rm -f tiled/z.tmx' "$kartgrid" export -f tmx --encoding base64-zstd -o tiled/z.tmx big/WORLD.WLD)
  tmx_import_kb=$(peak_kb : "$kartgrid" import -n big/WORLD.WLD tiled/w.tmx)
  row "kartgrid export, 2048 x 2048 x 14, CSV" "$(seconds "$csv_all_us")" ""
  row "kartgrid export, same, one TMX map, vs CSV" "$(seconds "$tmx_us")" "$(ratio "$tmx_us" "$csv_all_us")"
  row "kartgrid export, same, TMX base64-zstd, vs CSV" "$(seconds "$zstd_us")" "$(ratio "$zstd_us" "$csv_all_us")"
  row "kartgrid import -n, the 14 CSV files" "$(seconds "$csv_import_us")" ""
  row "kartgrid import -n, the TMX map, vs CSV" "$(seconds "$tmx_import_us")" "$(ratio "$tmx_import_us" "$csv_import_us")"
  row "kartgrid import -n, TMX base64-zstd, vs CSV" "$(seconds "$zstd_import_us")" "$(ratio "$zstd_import_us" "$csv_import_us")"
  row "kartgrid export peak memory, TMX map" "$(kib "$tmx_export_kb")" ""
  row "kartgrid export peak memory, TMX base64-zstd" "$(kib "$zstd_export_kb")" ""
  row "kartgrid import -n peak memory, TMX map" "$(kib "$tmx_import_kb")" ""
fi

if [[ -x "$anker" ]]; then
  mkdir huge tiny
  # A 16384 x 16384 map: block 2 ends near 512 MiB; the file is 1 GiB, sparse.
  "$worldgen" 16384 16384 0 huge/WORLD.WLD
  truncate -s 1G huge/WORLD.WLD
  # A 16 x 16 map with 14 blocks and some slack: 6160 bytes, cut to 3 KiB.
  "$worldgen" 16 16 14 tiny/WORLD.WLD
  truncate -s 3K tiny/WORLD.WLD
  {
    printf '16\r\n'
    for i in $(seq 0 15); do printf '%d %d\r\n' "$i" $((15 - i)); done
  } | tee huge/Anker.dat > tiny/Anker.dat
  # Each sample is a batch of 50 runs, so the time of one run stands out of
  # the noise of the clock. A shell starts each run and times the batch, as
  # the bench's own shell starts and times kartex and textkart above; that
  # shell runs in a session of its own, with no controlling terminal, so the
  # console report goes to standard output, and the session's start lies
  # outside the time. `batch_us DIR PROGRAM` prints the median time of one
  # run of PROGRAM WORLD.WLD in DIR over $runs batches, after one batch to
  # warm up. The floor is a program that does nothing, started the same way:
  # what anker takes beyond it is its own work.
  batch=50
  batch_us() {
    setsid -w bash -c '
      cd "$1"
      for ((run = 0; run <= $2; run++)); do
        start=$(date +%s%N)
        for ((j = 0; j < $3; j++)); do "$4" WORLD.WLD >/dev/null || exit 1; done
        echo $((($(date +%s%N) - start) / 1000 / $3))
      done' batch "$1" "$runs" "$batch" "$2" |
      tail -n +2 | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
  }
  start_us=$(batch_us tiny "$(type -P true)")
  tiny_us=$(batch_us tiny "$anker")
  huge_us=$(batch_us huge "$anker")
  row "floor: start of a program that does nothing" "$(milliseconds "$start_us")" ""
  row "anker, 16 anchors, 3 KiB world, vs floor" "$(milliseconds "$tiny_us")" "$(ratio "$tiny_us" "$start_us")"
  row "anker, 16 anchors, 1 GiB sparse world, vs 3 KiB" "$(milliseconds "$huge_us")" "$(ratio "$huge_us" "$tiny_us")"
fi
