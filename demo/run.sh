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
