#!/usr/bin/env bash
# Installs what the browser tests run on: playwright-core at the version
# package-lock.json pins, into tests/browser/node_modules, once for each
# lock. It never downloads a browser: the tests drive Debian's chromium.
# Usage: tests/browser/install.sh TARGET (the make target, for messages).
# When npm is missing or npm ci fails, npm's words are kept in
# node_modules/.npm-ci.log, where the browser test names them at its run, and
# the other tests still build and run; only `make setup` fails then.
set -euo pipefail
target=$1
here=$(dirname "$0")
cd "$here"
installed=node_modules/.installed-package-lock.json
failure=node_modules/.npm-ci.log
if cmp -s package-lock.json "$installed"; then
  exit 0
fi

# Ends the set-up of the browser tests with the reason in LOG, kept for the
# test to name.
give_up() {
  mkdir -p node_modules
  cp "$1" "$failure"
  cat "$failure" >&2
  if [ "$target" = setup ]; then
    echo "make $target: $2, so the browser tests cannot run" >&2
    exit 1
  fi
  echo "make $target: $2; the browser tests will fail with npm's words above, the other" \
    "tests run" >&2
  exit 0
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! command -v npm >/dev/null; then
  echo "npm: command not found (Debian's package npm brings it)" >"$log"
  give_up "$log" "no npm here"
fi
echo "make $target: installing playwright-core with npm ci in tests/browser/..."
if ! PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts >"$log" 2>&1; then
  give_up "$log" "npm ci failed"
fi
# npm's warnings (a Node.js older than the package asks for, say) tell why a
# test may fail later, so they are shown though npm ci succeeded.
grep -i '^npm warn' "$log" >&2 || true
rm -f "$failure"
cp package-lock.json "$installed"
