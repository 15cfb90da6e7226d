#!/usr/bin/env bash
# Runs the tools on a sample world in scratch/demo/ (or the folder given
# second) and shows, step by step, what came out. Takes the build folder as
# its argument.
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(realpath "$(dirname "$0")")
scratch=$(realpath -m "${2:-$here/../scratch/demo}")
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

kartex=$build/kartex/kartex
anker=$build/anker/anker
textkart=$build/textkart/textkart

step=0
heading() {
  step=$((step + 1))
  printf '\n== %d. %s\n\n' "$step" "$*"
}

# Region lines as the terminal may safely show them: line ends as plain line
# ends, and every other byte outside printable ASCII (below 0x20, 0x7F and
# up: the text column holds the header's bytes as they are) as '.'.
show() { LC_ALL=C tr -d '\r' | LC_ALL=C tr '\000-\011\013-\037\177-\377' '.'; }

heading "A sample world"
# A 24 x 6 map with its header and 14 blocks, made by the project's generator.
"$build/tools/weltwerk-worldgen" 24 6 14 SAMPLE.WLD
echo "The project's generator made a map of 24 x 6 points, with its file header and 14 blocks:"
echo
echo "  $build/tools/weltwerk-worldgen 24 6 14 SAMPLE.WLD"
echo
echo "SAMPLE.WLD: $(stat -c %s SAMPLE.WLD) bytes, in $scratch"

heading "kartex SAMPLE.WLD: the world dumped into 15 region files"
status=0
"$kartex" SAMPLE.WLD || status=$?
echo "Exit status $status. In $scratch:"
echo "  BEREI_00.TXT                 $(stat -c %s BEREI_00.TXT) bytes, the file header"
sizes=$(stat -c %s BEREI_{01..14}.TXT | sort -u)
if [ "$(wc -l <<<"$sizes")" = 1 ]; then
  echo "  BEREI_01.TXT to BEREI_14.TXT $sizes bytes each, blocks 1 to 14"
else
  stat -c '  %n %s bytes' BEREI_{01..14}.TXT
fi

heading "BEREI_00.TXT: the file header as a hex dump, first and last lines"
echo "(Bytes outside printable ASCII in the text column are shown here as '.'.)"
echo
head -n 3 BEREI_00.TXT | show
echo "..."
tail -n 2 BEREI_00.TXT | show
echo "    <- the next offset, and no line end: the last line of the file"

heading "BEREI_02.TXT: block 2, its block header line and the map's 6 rows of 24 bytes"
show <BEREI_02.TXT

heading "Anker.dat: the bundled anchor list (a count, then column and row of each anchor)"
cp "$here/Anker.dat" .
cat Anker.dat

heading "anker SAMPLE.WLD: bit 0x40 set at each anchor of block 2"
echo "(anker writes this report to the terminal; run here without one, it comes to"
echo "standard output, and the labels on the right are the demo's. Its numbers are hex.)"
echo
cp SAMPLE.WLD SAMPLE.before
cp BEREI_02.TXT BEREI_02.before
width=$(od -An -td2 --endian=little -j 2348 -N 2 SAMPLE.WLD | tr -d ' ')
height=$(od -An -td2 --endian=little -j 2350 -N 2 SAMPLE.WLD | tr -d ' ')
labels=(
  "width: $width"
  "height: $height"
  "block size: $width x $height + 16 = $((width * height + 16))"
)
while read -r x y _; do
  labels+=("offset of the byte of anchor ($x, $y) in block 2")
done < <(tail -n +2 Anker.dat)
status=0
report=$(setsid -w "$anker" SAMPLE.WLD | tr -d '\r') || status=$?
line_number=0
while IFS= read -r line; do
  printf '%-12s %s\n' "$line" "${labels[$line_number]-}"
  line_number=$((line_number + 1))
done <<<"$report"
echo "Exit status $status."

heading "The bytes anker changed: offset, before, after"
changes=$({ cmp -l SAMPLE.before SAMPLE.WLD || true; } | while read -r position before after; do
  printf '%06X: %02X -> %02X\n' $((position - 1)) $((8#$before)) $((8#$after))
done)
echo "$changes"
echo "$(grep -c . <<<"$changes") bytes for $((${#labels[@]} - 3)) anchors: an anchor listed twice is marked once."

# The dump made before anker still shows block 2 without the marks: an edit
# of block 4 in it would clear them through BEREI_02.TXT, which is refused.
heading "textkart SAMPLE.WLD, after an edit of block 4 in the dump made before anker"
cp SAMPLE.WLD SAMPLE.marked
sed -i '2s/^../FF/' BEREI_04.TXT
status=0
"$textkart" SAMPLE.WLD 2>&1 || status=$?
echo "Exit status $status; SAMPLE.WLD $(cmp -s SAMPLE.marked SAMPLE.WLD && echo unchanged || echo CHANGED)."

heading "textkart SAMPLE.WLD BEREI_04.TXT: only the region file named, then its undo"
"$textkart" SAMPLE.WLD BEREI_04.TXT
echo "The journal SAMPLE.WLD-journal holds the undo of that edit:"
"$textkart" --undo SAMPLE.WLD
echo "SAMPLE.WLD is $(cmp -s SAMPLE.marked SAMPLE.WLD && echo "as anker left it" || echo "NOT as anker left it")."
rm SAMPLE.marked

heading "kartex SAMPLE.WLD again: the rows of BEREI_02.TXT that changed, before and after"
"$kartex" SAMPLE.WLD
# Line 1 is the block header line, then the map's rows; show() leaves no tab.
paste <(show <BEREI_02.before) <(show <BEREI_02.TXT) |
  awk -F '\t' 'NR > 1 && $1 != $2 { printf "row %d:\n%s\n%s\n", NR - 2, $1, $2 }'
rm SAMPLE.before BEREI_02.before

# textkart writes edits made in the region files back. A mistyped field is
# refused first, with nothing written; then the first matrix field of
# BEREI_02.TXT is set to FF, a value block 2 of the sample never holds.
heading "textkart SAMPLE.WLD, after a mistyped field in BEREI_03.TXT: nothing written"
cp SAMPLE.WLD SAMPLE.before
cp BEREI_03.TXT BEREI_03.good
sed -i '3s/^./G/' BEREI_03.TXT
status=0
"$textkart" SAMPLE.WLD 2>&1 || status=$?
echo "Exit status $status; SAMPLE.WLD $(cmp -s SAMPLE.before SAMPLE.WLD && echo unchanged || echo CHANGED)."
mv BEREI_03.good BEREI_03.TXT

heading "textkart SAMPLE.WLD, after row 0 of BEREI_02.TXT was edited to start with FF"
sed -i '2s/^../FF/' BEREI_02.TXT
sed -n 2p BEREI_02.TXT | show
echo
echo "First with -n, which only checks and tells:"
"$textkart" -n SAMPLE.WLD
echo "Then for real:"
status=0
"$textkart" SAMPLE.WLD || status=$?
echo "Exit status $status. The bytes textkart changed: offset, before, after"
{ cmp -l SAMPLE.before SAMPLE.WLD || true; } | while read -r position before after; do
  printf '%06X: %02X -> %02X\n' $((position - 1)) $((8#$before)) $((8#$after))
done
rm SAMPLE.before

kartgrid=$build/kartgrid/kartgrid
heading "kartgrid export -b 2 SAMPLE.WLD: block 2 as a picture, one pixel per byte"
"$kartgrid" export -b 2 SAMPLE.WLD
echo "BEREI_02.PNG: $(stat -c %s BEREI_02.PNG) bytes, 8-bit gray, for any image editor; its record:"
LC_ALL=C tr -c '[:print:]' '\n' <BEREI_02.PNG | grep '^world='
"$kartgrid" export -b 2 --view anchors -o ANCHORS.PNG SAMPLE.WLD
echo "(ANCHORS.PNG shows the anchor marks that anker set in red.)"

# The same block as PGM, whose pixels follow its header byte for byte, so
# dd, which every machine has, can paint one: x 2, y 1 becomes 0x7E.
heading "One pixel painted, kartgrid import -v SAMPLE.WLD BEREI_02.PGM: exactly its byte"
"$kartgrid" export -b 2 -f pgm SAMPLE.WLD
header=$(($(stat -c %s BEREI_02.PGM) - 24 * 6))
echo "In BEREI_02.PGM ($header header bytes, then 6 rows of 24 pixels), pixel x 2, y 1 set to 0x7E:"
printf '\176' | dd of=BEREI_02.PGM bs=1 seek=$((header + 24 + 2)) conv=notrunc status=none
echo
offset=$((2352 + 160 + 16 + 24 + 2))
byte_at() { od -An -tx1 -j $offset -N 1 SAMPLE.WLD | tr -d ' ' | tr a-f A-F; }
echo "The byte at offset $(printf %06X $offset) of SAMPLE.WLD before: $(byte_at)"
status=0
"$kartgrid" import -v SAMPLE.WLD BEREI_02.PGM || status=$?
echo "Exit status $status. The byte at offset $(printf %06X $offset) now: $(byte_at)"

heading "kartgrid undo SAMPLE.WLD: the import given back from its journal"
status=0
"$kartgrid" undo SAMPLE.WLD || status=$?
echo "Exit status $status. The byte at offset $(printf %06X $offset) again: $(byte_at)"

# Every edit is a step of the world's history: each undo takes back one
# more, and redo writes the newest undone step again.
heading "kartgrid log, a second undo and a redo: the history of SAMPLE.WLD's edits"
"$kartgrid" log SAMPLE.WLD
echo
cp SAMPLE.WLD SAMPLE.before
echo "A second undo takes back the step before, textkart's edit of BEREI_02.TXT:"
"$kartgrid" undo SAMPLE.WLD
echo "Then kartgrid redo writes it again:"
"$kartgrid" redo SAMPLE.WLD
echo "SAMPLE.WLD is $(cmp -s SAMPLE.before SAMPLE.WLD && echo "as before the second undo" || echo "NOT as before the second undo")."
rm SAMPLE.before
"$kartgrid" log SAMPLE.WLD
heading "kartgrid view --diff ORIGINAL.WLD SAMPLE.WLD: a page to look at the world in a browser"
# The generator's world again, as it was before anker and textkart changed it.
"$build/tools/weltwerk-worldgen" 24 6 14 ORIGINAL.WLD
"$kartgrid" view --diff ORIGINAL.WLD SAMPLE.WLD
echo
echo "SAMPLE.WLD.html: $(stat -c %s SAMPLE.WLD.html) bytes, the whole page in one file: the blocks as"
echo "pictures, the page's script and style; it opens from disk in any current browser, offline."
echo "It shows each block point for point, the bytes of every block under the pointer, the anchor"
echo "marks, and the points that differ from ORIGINAL.WLD (those anker and textkart changed):"
echo
echo "  file://$scratch/SAMPLE.WLD.html"
echo
echo "All files are in $scratch."
echo "The manual pages tell the rest: man -l man/kartex.1, man -l man/anker.1,"
echo "man -l man/textkart.1 and man -l man/kartgrid.1 (man comes with the Debian"
echo "package man-db), or the README."
