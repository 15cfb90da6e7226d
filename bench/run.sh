#!/usr/bin/env bash
# Times kartex against xxd and against copying its own output, measures its
# peak memory at two map sizes, times textkart's check of that output against
# kartex and one changed byte written back, times kartgrid's pictures against
# ImageMagick's and netpbm's on the same bytes, times a page of kartgrid view
# written and opened in chromium, and times anker on a 1 GiB
# world against a 3 KiB one. Prints one table; takes the build folder as its argument.
# Its files (some 600 MB) live in scratch/bench/ and are removed at the end.
set -euo pipefail
# A failing command inside $(...) fails the benchmark too, so no figure is
# printed for a run that did not happen.
shopt -s inherit_errexit
build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-5}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(realpath -m "$here/../scratch/bench")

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
trap 'rm -rf "$scratch"; rmdir --ignore-fail-on-non-empty "$(dirname "$scratch")"' EXIT
cd "$scratch"

kartex="$build/kartex/kartex"
anker="$build/anker/anker"
textkart="$build/textkart/textkart"
kartgrid="$build/kartgrid/kartgrid"
worldgen="$build/tools/worldgen"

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
# against kartex's dump time, its memory, and one changed byte written back
# (the byte is put back untimed before each run, so each run writes it).
if [[ -x "$textkart" ]]; then
  check() { (cd big && "$textkart" -n WORLD.WLD); }
  textkart_us=$(median_us : check)
  textkart_big_kb=$(cd big && peak_kb : "$textkart" -n WORLD.WLD)
  textkart_small_kb=$(cd small && peak_kb : "$textkart" -n WORLD.WLD)
  edited=$((2352 + 16 + 2048 * 2048 + 16))
  byte=$(od -An -tu1 -j "$edited" -N 1 big/WORLD.WLD | tr -d ' ')
  printf '%02X' $((byte ^ 0xFF)) | dd of=big/BEREI_02.TXT bs=1 seek=78 conv=notrunc status=none
  put_back="printf '\\$(printf %03o "$byte")' | dd of=big/WORLD.WLD bs=1 seek=$edited conv=notrunc status=none"
  apply() { (cd big && "$textkart" WORLD.WLD); }
  apply_us=$(median_us "$put_back" apply)
  eval "$put_back"
fi

printf '\n%-44s %12s %10s\n' "measure" "value" "ratio"
printf '%-44s %12s %10s\n' "kartex, 2048 x 2048 ($((region_bytes / 1000000)) MB out)" "$(seconds "$kartex_us")" ""
printf '%-44s %12s %10s\n' "xxd, same world, to a file" "$(seconds "$xxd_us")" "$(ratio "$kartex_us" "$xxd_us")"
printf '%-44s %12s %10s\n' "floor: cat of the 15 region files" "$(seconds "$floor_us")" "$(ratio "$kartex_us" "$floor_us")"
printf '%-44s %9s KiB %10s\n' "kartex peak memory, 2048 x 2048" "$big_kb" ""
printf '%-44s %9s KiB %10s\n' "kartex peak memory, 64 x 64" "$small_kb" "$((big_kb - small_kb)) KiB"
if [[ -x "$textkart" ]]; then
  printf '%-44s %12s %10s\n' "textkart -n, same world (ratio to kartex)" "$(seconds "$textkart_us")" "$(ratio "$textkart_us" "$kartex_us")"
  printf '%-44s %12s %10s\n' "textkart, 1 byte changed (ratio to -n)" "$(seconds "$apply_us")" "$(ratio "$apply_us" "$textkart_us")"
  printf '%-44s %9s KiB %10s\n' "textkart -n peak memory, 2048 x 2048" "$textkart_big_kb" ""
  printf '%-44s %9s KiB %10s\n' "textkart -n peak memory, 64 x 64" "$textkart_small_kb" "$((textkart_big_kb - textkart_small_kb)) KiB"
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
  edited="cp pic/WORLD.WLD pic/EDITED.WLD && rm -f pic/EDITED.WLD-journal &&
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
  printf '%-44s %12s %10s\n' "kartgrid export, 4096 x 4096 map-like, PNG" "$(seconds "$grid_export_us")" ""
  printf '%-44s %12s %10s\n' "ImageMagick convert, same bytes (ratio)" "$(seconds "$magick_export_us")" "$(ratio "$grid_export_us" "$magick_export_us")"
  printf '%-44s %12s %10s\n' "rawtopgm | pnmtopng, same bytes (ratio)" "$(seconds "$netpbm_export_us")" "$(ratio "$grid_export_us" "$netpbm_export_us")"
  printf '%-44s %9s KiB %10s\n' "kartgrid's PNG (ratio to ImageMagick's)" "$((grid_bytes / 1024))" "$(ratio "$grid_bytes" "$magick_bytes")"
  printf '%-44s %12s %10s\n' "kartgrid import -n, that PNG" "$(seconds "$grid_import_us")" ""
  printf '%-44s %12s %10s\n' "ImageMagick convert, PNG to gray (ratio)" "$(seconds "$magick_import_us")" "$(ratio "$grid_import_us" "$magick_import_us")"
  printf '%-44s %12s %10s\n' "kartgrid import, 1 byte written (to -n)" "$(seconds "$grid_write_us")" "$(ratio "$grid_write_us" "$grid_import_us")"
  printf '%-44s %12s %10s\n' "kartgrid export, 32767 x 64" "$(seconds "$wide_export_us")" ""
  printf '%-44s %12s %10s\n' "kartgrid import -n, 32767 x 64" "$(seconds "$wide_import_us")" ""
  printf '%-44s %9s KiB %10s\n' "kartgrid export peak memory, 4096 x 4096" "${pic_kb[0]}" ""
  printf '%-44s %9s KiB %10s\n' "kartgrid export peak memory, 32767 x 64" "${wide_kb[0]}" ""
  printf '%-44s %9s KiB %10s\n' "kartgrid export peak memory, 64 x 64" "${tiny_kb[0]}" ""
  printf '%-44s %9s KiB %10s\n' "kartgrid import peak memory, 4096 x 4096" "${pic_kb[1]}" ""
  printf '%-44s %9s KiB %10s\n' "kartgrid import peak memory, 32767 x 64" "${wide_kb[1]}" ""
  printf '%-44s %9s KiB %10s\n' "kartgrid import peak memory, 64 x 64" "${tiny_kb[1]}" ""
fi

# kartgrid view on 14 blocks of 4096 x 4096 map-like bytes: the page written,
# then opened in chromium (bench/view_open.js): the first block drawn, every
# block read, another block shown and a zoom step, in milliseconds.
if [[ -x "$kartgrid" ]]; then
  mkdir page
  "$worldgen" 4096 4096 14 page/WORLD.WLD map
  view_us=$(median_us 'rm -f page/WORLD.html' "$kartgrid" view -o page/WORLD.html page/WORLD.WLD)
  view_kb=$(peak_kb 'rm -f page/WORLD.html' "$kartgrid" view -o page/WORLD.html page/WORLD.WLD)
  page_bytes=$(stat -c %s page/WORLD.html)
  opened=$(node "$here/view_open.js" page/WORLD.html)
  field() { sed -n "s/.*\"$1\":\([0-9]*\).*/\1/p" <<<"$opened"; }
  printf '%-44s %12s %10s\n' "kartgrid view, 14 x 4096 x 4096 map-like" "$(seconds "$view_us")" ""
  printf '%-44s %9s KiB %10s\n' "kartgrid view peak memory" "$view_kb" ""
  printf '%-44s %9s KiB %10s\n' "its page" "$((page_bytes / 1024))" ""
  printf '%-44s %12s %10s\n' "chromium: the first block drawn" "$(field first) ms" ""
  printf '%-44s %12s %10s\n' "chromium: all 14 blocks read" "$(field ready) ms" ""
  printf '%-44s %12s %10s\n' "chromium: another block shown" "$(field switched) ms" ""
  printf '%-44s %12s %10s\n' "chromium: a zoom step" "$(field zoomed) ms" ""
  rm -rf page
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
  # the noise of starting a process. No controlling terminal, so the
  # console report goes to standard output.
  batch=50
  mark() { (cd "$1" && for ((j = 0; j < batch; j++)); do setsid -w "$anker" WORLD.WLD; done); }
  huge_us=$(($(median_us : mark huge) / batch))
  tiny_us=$(($(median_us : mark tiny) / batch))
  printf '%-44s %12s %10s\n' "anker, 16 anchors, 3 KiB world" "$(milliseconds "$tiny_us")" ""
  printf '%-44s %12s %10s\n' "anker, 16 anchors, 1 GiB sparse world" "$(milliseconds "$huge_us")" "$(ratio "$huge_us" "$tiny_us")"
fi
