#!/usr/bin/env bash
# lintian finds no error in the package; warnings are shown but pass.
set -euo pipefail
lintian --fail-on error "$1"/*.deb
