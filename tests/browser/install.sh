#!/usr/bin/env bash
# Installs what the browser tests run on: playwright-core at the version
# package-lock.json pins, into tests/browser/node_modules, once for each
# lock. It never downloads a browser: the tests drive Debian's chromium.
# Usage: tests/browser/install.sh TARGET (the make target, for messages).
set -euo pipefail
target=$1
here=$(dirname "$0")
# Debian's nodejs comes without npm, which is a package of its own there;
# other builds of nodejs bring npm with them and conflict with Debian's.
if ! command -v npm >/dev/null; then
  "$here/../../tools/setup.sh" "$target" npm
fi
cd "$here"
installed=node_modules/.installed-package-lock.json
if cmp -s package-lock.json "$installed"; then
  exit 0
fi
echo "make $target: installing playwright-core with npm ci in tests/browser/..."
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts >"$log" 2>&1; then
  cat "$log" >&2
  echo "make $target: npm ci failed, so the browser tests cannot run" >&2
  exit 1
fi
cp package-lock.json "$installed"
