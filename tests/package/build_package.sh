#!/usr/bin/env bash
# Builds the Debian package with `make package`, as a user would, into a
# folder of its own that the other package tests read.
set -euo pipefail
source_dir=$1 out=$2
# The test may run under an outer make; the package build is its own.
unset MAKEFLAGS MFLAGS MAKELEVEL
rm -rf "$out"
make -C "$source_dir" package PACKAGE_DIR="$out"
debs=("$out"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "expected one .deb in $out, found: ${debs[*]}"
  exit 1
fi
