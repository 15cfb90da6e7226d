#!/usr/bin/env bash
# lintian, pedantic and with its info tags, finds nothing in the package:
# every tag it shows fails the test (a tag the package keeps on purpose is
# overridden, with its reason, in cmake/lintian-overrides).
set -euo pipefail
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$1"/*.deb
