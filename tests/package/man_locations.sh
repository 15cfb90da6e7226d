#!/usr/bin/env bash
# kartex.1 lists the same error locations as the table of check sites: every
# kartex site (the 0x01XX range) is in the page, and the page names no other.
set -euo pipefail
sites=$1 page=$2
in_code=$(grep -o "0x01[0-9A-F][0-9A-F]" "$sites" | sed "s/^0x/0000:/" | sort -u)
in_page=$(grep -o '0000:01[0-9A-F][0-9A-F]' "$page" | sort -u)
if [ "$in_code" != "$in_page" ]; then
  diff <(echo "$in_code") <(echo "$in_page") | sed 's/^</only in the code:/; s/^>/only in the page:/'
  exit 1
fi
