#!/usr/bin/env bash
# Runs the tools on a sample world in a scratch folder and shows what came out.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scratch="$here/../scratch/demo"
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

# A 24 x 6 map with its header and 14 blocks, made by the project's generator.
"$build/tools/worldgen" 24 6 14 SAMPLE.WLD
echo "== sample world: $(stat -c %s SAMPLE.WLD) bytes in $scratch"

echo "== kartex SAMPLE.WLD"
"$build/kartex/kartex" SAMPLE.WLD
echo "exit code $?"
ls -l BEREI_*.TXT
echo "== BEREI_00.TXT, first and last lines"
head -n 3 BEREI_00.TXT
echo "..."
tail -n 2 BEREI_00.TXT; echo
echo "== BEREI_02.TXT"
cat BEREI_02.TXT

# anker marks the bundled anchor list in block 2; the report goes to the
# terminal. Block 2 of the sample holds no marks yet, so each one shows.
echo "== Anker.dat"
cp "$here/Anker.dat" .
cat Anker.dat
cp SAMPLE.WLD SAMPLE.before
cp BEREI_02.TXT BEREI_02.before
echo "== anker SAMPLE.WLD"
status=0
"$build/anker/anker" SAMPLE.WLD || status=$?
echo "exit code $status"
echo "== the bytes anker changed: offset, before, after"
{ cmp -l SAMPLE.before SAMPLE.WLD || true; } | while read -r position before after; do
  printf '%06X: %02X -> %02X\n' $((position - 1)) $((8#$before)) $((8#$after))
done
echo "== BEREI_02.TXT after marking, against the dump before"
"$build/kartex/kartex" SAMPLE.WLD
diff <(tr -d '\r' <BEREI_02.before) <(tr -d '\r' <BEREI_02.TXT) || true

# textkart writes edits made in the region files back. The first matrix
# field of BEREI_02.TXT is set to FF, a value block 2 of the sample never
# holds; a mistyped field elsewhere is refused first, with nothing written.
echo "== textkart: BEREI_03.TXT mistyped, nothing written"
cp BEREI_03.TXT BEREI_03.good
sed -i '3s/^./G/' BEREI_03.TXT
cp SAMPLE.WLD SAMPLE.before
status=0
"$build/textkart/textkart" SAMPLE.WLD || status=$?
echo "exit code $status"
cmp -s SAMPLE.before SAMPLE.WLD && echo "SAMPLE.WLD unchanged"
mv BEREI_03.good BEREI_03.TXT
echo "== textkart -n, then textkart: BEREI_02.TXT line 2 starts with FF now"
sed -i '2s/^../FF/' BEREI_02.TXT
head -n 2 BEREI_02.TXT | tail -n 1
"$build/textkart/textkart" -n SAMPLE.WLD
"$build/textkart/textkart" SAMPLE.WLD
echo "exit code $?"
echo "== the bytes textkart changed: offset, before, after"
{ cmp -l SAMPLE.before SAMPLE.WLD || true; } | while read -r position before after; do
  printf '%06X: %02X -> %02X\n' $((position - 1)) $((8#$before)) $((8#$after))
done
