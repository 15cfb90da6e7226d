#!/usr/bin/env bash
# The manual pages, the installation and the Debian package as a user meets
# them, each check in turn; the package is built once, into PACKAGE_DIR, for
# the checks that read it. Usage: tests/package/run.sh BUILD_DIR PACKAGE_DIR
set -uo pipefail
build=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
version=$(sed -n 's/^project(weltwerk VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
with_anker=0
[ -x "$build/anker/anker" ] && with_anker=1
with_kartgrid=0
[ -x "$build/kartgrid/kartgrid" ] && with_kartgrid=1
# What is installed as a program, each with a page and a completion.
programs=(kartex textkart weltwerk-worldgen)
[ $with_anker = 1 ] && programs+=(anker)
[ $with_kartgrid = 1 ] && programs+=(kartgrid)
# Every page is linted; the pages of the tools that report error locations
# are held to the table of check sites and to the README.
pages=("$root"/man/*.1)
pages_with_locations=("$root/man/kartex.1" "$root/man/anker.1")

failed=()
check() {
  local name=$1 log
  shift
  log=$(mktemp)
  if "$@" >"$log" 2>&1; then
    echo "passed: $name"
  else
    cat "$log"
    echo "FAILED: $name"
    failed+=("$name")
  fi
  rm -f "$log"
}

check man_pages_lint "$here/lint_man_pages.sh" "${pages[@]}"
check error_locations "$here/error_locations.sh" "$root/common/check_sites.h" "$root/README.md" \
  "${pages_with_locations[@]}"
check documents "$here/documents.sh" "$root"
check setup_paths "$here/setup_paths.sh" "$root/tools/setup.sh"
check completion "$here/completion.sh" "$root/completion/weltwerk.bash" --built "$build" \
  "${programs[@]}"
check worldgen "$here/worldgen.sh" "$build/tools/weltwerk-worldgen"
check install_prefix "$here/install_prefix.sh" "$build" "$with_anker" "$with_kartgrid"
check package_build "$here/build_package.sh" "$root" "$out"
if [ -f "$(echo "$out"/*.deb)" ]; then
  check package_contents_and_run "$here/check_package.sh" "$out" "$version" "$with_anker" \
    "$with_kartgrid"
  check package_lintian "$here/lintian.sh" "$out"
  check package_reproducible "$here/reproducible.sh" "$root" "$out"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "package tests failed: ${failed[*]}"
  exit 1
fi
echo "all package tests passed"
