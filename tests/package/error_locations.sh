#!/usr/bin/env bash
# The error locations are one table in four places: the check sites of the
# code, the README's table of each tool, and the NOTES of each tool's manual
# page. Usage: error_locations.sh CHECK_SITES_H README PAGE...
# A page's tool is its name (kartex.1: kartex), and its sites are those after
# the tool's comment in the enumeration ("// kartex", "// anker: ...").
# Every site of the tool must be in the README and the page, with the same
# words for the check in both, and neither may name another location.
set -euo pipefail
sites=$1 readme=$2
shift 2
status=0

# "TOOL LOCATION" for each site of the code.
code_sites() {
  awk '
    /^enum class CheckSite/ { inside = 1 }
    inside && /^ *\/\/ [a-z]+(:|$)/ { tool = $2; sub(/:$/, "", tool) }
    /= 0x[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]/ {
      match($0, /0x[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]/)
      print tool, "0000:" toupper(substr($0, RSTART + 2, 4))
    }' "$sites"
}

# "LOCATION CHECK" for each row of the README's table of tool $1, markup
# taken out.
readme_rows() {
  awk -v heading="### Error locations of $1" '
    $0 == heading { inside = 1; next }
    inside && /^#/ { inside = 0 }
    inside && /^\| 0000:/ {
      split($0, cell, "|")
      location = cell[2]; check = cell[3]
      gsub(/^ +| +$/, "", location); gsub(/^ +| +$/, "", check)
      gsub(/`/, "", check); gsub(/−/, "-", check)
      print location, check
    }' "$readme"
}

# "LOCATION CHECK" for each entry ".B 0000:XXXX" of page $1: the lines up to
# the next paragraph request, font requests and escapes taken out.
page_rows() {
  awk '
    function flush() { if (location != "") print location, check; location = "" }
    /^\.(TP|PD|PP|SH|SS|RE|RS)( |$)/ { flush(); next }
    /^\.B 0000:[0-9A-F][0-9A-F][0-9A-F][0-9A-F]$/ { flush(); location = $2; check = ""; next }
    location != "" {
      line = $0
      if (line ~ /^\.(B|I) /) sub(/^\.(B|I) /, "", line)
      else if (line ~ /^\.(BR|RB|IR|RI|BI|IB) /) { sub(/^\.[A-Z][A-Z] /, "", line); gsub(/ /, "", line) }
      gsub(/\\-|\\\(mi/, "-", line); gsub(/\\\(aq/, "\047", line); gsub(/"/, "", line)
      check = check == "" ? line : check " " line
    }
    END { flush() }' "$1"
}

compare() {
  local what=$1 left_name=$2 left=$3 right_name=$4 right=$5
  if [ "$left" != "$right" ]; then
    echo "$what: $left_name and $right_name differ:"
    { diff <(echo "$left") <(echo "$right") || true; } |
      sed -n "s/^</  only in $left_name:/p; s/^>/  only in $right_name:/p"
    status=1
  fi
}

for page in "$@"; do
  tool=$(basename "$page" .1)
  in_code=$(code_sites | awk -v tool="$tool" '$1 == tool { print $2 }' | sort)
  in_readme=$(readme_rows "$tool" | sort)
  in_page=$(page_rows "$page" | sort)
  if [ -z "$in_code" ]; then
    echo "$tool: no check sites in $sites"
    status=1
  fi
  compare "$tool" code "$in_code" README "$(cut -d ' ' -f 1 <<<"$in_readme")"
  compare "$tool" code "$in_code" "$(basename "$page")" "$(cut -d ' ' -f 1 <<<"$in_page")"
  compare "$tool" README "$in_readme" "$(basename "$page")" "$in_page"
done
exit $status
