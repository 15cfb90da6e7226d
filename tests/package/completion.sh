#!/usr/bin/env bash
# The bash completion of the tools, as bash itself asks for it: for a
# command line, the function that `complete -p TOOL` names is called with
# COMP_WORDS and COMP_CWORD set, and COMPREPLY must hold exactly the
# expected words. Every tool given has an entry in the completion's table;
# a tool and a subcommand added to the table are completed with no more.
# With DIR (a prefix's share/bash-completion/completions), each tool's file
# there is the completion, and bash-completion's own loader, where it is
# installed, finds it there by the tool's name, the prefix's share/ in
# XDG_DATA_DIRS. With BUILD_DIR, each built tool's --help (and each
# subcommand's) names exactly the options of its entry, with the same values.
# Usage: completion.sh COMPLETION_FILE [--installed DIR] [--built BUILD_DIR] TOOL...
set -euo pipefail
completion=$(realpath "$1")
root=$(dirname "$completion")/..
shift
installed= built=
if [ "${1:-}" = --installed ]; then
  installed=$(realpath "$2")
  shift 2
fi
if [ "${1:-}" = --built ]; then
  built=$(realpath "$2")
  shift 2
fi
tools=("$@")
work=$(mktemp -d) table=$(mktemp -d)
trap 'rm -rf "$work" "$table"' EXIT
cd "$work"
touch W.WLD "Nord mark.WLD" BEREI_02.TXT BEREI_05.TXT
mkdir maps
status=0

# words LINE: what completing the end of LINE offers, one word a line,
# sorted. A line ending in a space completes a new, empty word; "=" is a word
# of its own, as bash splits it.
words() {
  bash --norc --noprofile -c '
    source "$1"
    read -ra COMP_WORDS <<<"${2//=/ = }"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$2 COMP_POINT=${#2}
    function=$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
    [ -n "$function" ] || { echo "no completion for ${COMP_WORDS[0]}"; exit 1; }
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sed "/^$/d" | sort' words "${3:-$completion}" "$1"
}
# expect LINE WORD...: completing LINE offers exactly the WORDs.
expect() {
  local line=$1 got want
  shift
  got=$(words "$line")
  want=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
  if [ "$got" != "$want" ]; then
    echo "FAIL: \"$line\" offers [$(tr '\n' ' ' <<<"$got")], not [$(tr '\n' ' ' <<<"$want")]"
    status=1
  fi
}

files=(W.WLD "Nord mark.WLD" BEREI_02.TXT BEREI_05.TXT maps)
textkart_options=(-n --dry-run -v --verbose --undo -h --help --version)

expect "kartex " "${files[@]}"
expect "kartex W" W.WLD
expect "kartex W.WLD "
expect "kartex -"
expect "anker " "${files[@]}"
expect "anker N" "Nord mark.WLD"
expect "textkart -" "${textkart_options[@]}"
expect "textkart --d" --dry-run
expect "textkart --u" --undo
expect "textkart --v" --verbose --version
expect "textkart " "${files[@]}"
expect "textkart -n " "${files[@]}"
expect "textkart W.WLD " BEREI_02.TXT BEREI_05.TXT
expect "textkart W.WLD -n BEREI_02.TXT " BEREI_05.TXT
expect "textkart W.WLD BEREI_0" BEREI_02.TXT BEREI_05.TXT
expect "textkart -- -"
expect "textkart -- W.WLD B" BEREI_02.TXT BEREI_05.TXT
expect "weltwerk-worldgen -" --map -h --help
expect "weltwerk-worldgen 5 3 "
expect "weltwerk-worldgen 5 3 14 N" "Nord mark.WLD"
expect "weltwerk-worldgen --map 5 3 14 N" "Nord mark.WLD"

# kartgrid: the subcommands of its dispatcher's table, options' values not
# counted as arguments (apart, joined by "=" or to a short option, at the
# end of a group), and the fixed values of an option offered.
subcommands=$(sed -n 's/^ *{"\([a-z]*\)", Run[A-Za-z]*, ".*/\1/p' "$root/kartgrid/kartgrid.cc")
[ -n "$subcommands" ] || {
  echo "FAIL: no subcommands found in the table of $root/kartgrid/kartgrid.cc"
  status=1
}
# shellcheck disable=SC2086
expect "kartgrid " $subcommands
while IFS='|' read -r line offered; do
  # shellcheck disable=SC2086
  expect "$line" $offered
done <<'CASES'
kartgrid export --block 2 W|W.WLD
kartgrid export --block=2 W|W.WLD
kartgrid export -b2 W|W.WLD
kartgrid export -o out.png W|W.WLD
kartgrid export --hex -f csv W|W.WLD
kartgrid import -nb 2 W|W.WLD
kartgrid import -n W.WLD --at 1,2 B|BEREI_02.TXT BEREI_05.TXT
kartgrid diff -m 40 W.WLD W.WLD |
kartgrid export --format |png pgm csv json tmx tmj
kartgrid export --format=|png pgm csv json tmx tmj
kartgrid export --format=j|json
kartgrid export -f |png pgm csv json tmx tmj
kartgrid export --encoding base64-z|base64-zlib base64-zstd
kartgrid export --tile-size |
kartgrid export --tile-size 16 W|W.WLD
kartgrid export --view |gray anchors
kartgrid export --view a|anchors
kartgrid export --block |1 2 3 4 5 6 7 8 9 10 11 12 13 14 all
kartgrid import --block 1|1 10 11 12 13 14
kartgrid diff --format |tsv json
kartgrid view --block a|all
kartgrid export --area |
kartgrid diff --mask |
kartgrid export --f|--format
kartgrid export -- --f|
kartgrid nosuch |
CASES
expect "kartgrid diff --mask 40 W.WLD N" "Nord mark.WLD"
expect "kartgrid diff --mask=40 W.WLD N" "Nord mark.WLD"
expect "kartgrid export --output " "${files[@]}"
expect "kartgrid view --diff " "${files[@]}"
expect "kartgrid view -o " "${files[@]}"
expect "kartgrid diff W.WLD " "${files[@]}"
# Without region files in the folder, all 15 names are offered.
(
  cd maps
  all=()
  for i in 00 01 02 03 04 05 06 07 08 09 10 11 12 13 14; do all+=("BEREI_$i.TXT"); done
  expect "textkart W.WLD " "${all[@]}"
  expect "textkart W.WLD BEREI_1" BEREI_10.TXT BEREI_11.TXT BEREI_12.TXT BEREI_13.TXT BEREI_14.TXT
) || status=1

# A tool and its subcommands, each one entry of the table, as kartgrid's
# will be.
sed 's/^declare -gA _weltwerk_commands=($/&\n  [grid]="-h --help --version |"\n  [grid export]="--force | file"\n  [grid view]="|"/' \
  "$completion" >"$table/extended.bash"
grep -q 'grid export' "$table/extended.bash" || {
  echo "FAIL: no table to add an entry to in $completion"
  status=1
}
completion_with() { completion=$table/extended.bash; }
(
  completion_with
  expect "grid " export view
  expect "grid -" -h --help --version
  expect "grid e" export
  expect "grid export -" --force
  expect "grid export " "${files[@]}"
  expect "grid view "
  expect "grid nosuch "
) || status=1

# Every tool has its entry.
for tool in "${tools[@]}"; do
  bash --norc --noprofile -c 'source "$1"; complete -p "$2" >/dev/null' check "$completion" "$tool" ||
    {
      echo "FAIL: $tool has no completion"
      status=1
    }
done

# help_options PROGRAM [SUBCOMMAND]: the options that its --help lists, in
# the table's words ("-f,--format=png|pgm", "--hex"), sorted.
help_options() {
  "$@" --help | awk '
    /^  -[A-Za-z0-9], --[a-z]/ || /^      --[a-z]/ {
      line = $0
      sub(/^ +/, "", line)
      short = ""
      if (line ~ /^-[A-Za-z0-9], /) { short = substr(line, 1, 2) ","; line = substr(line, 5) }
      split(line, parts, " ")
      rest = substr(line, length(parts[1]) + 1)
      value = rest ~ /^ [^ ]/ ? "=" parts[2] : ""
      print short parts[1] value
    }' | sort
}
# entry_options KEY: the options of the completion's entry KEY, sorted.
entry_options() {
  bash --norc --noprofile -c 'source "$1"; for word in ${_weltwerk_commands[$2]}; do
      [ "$word" = "|" ] && break
      echo "$word"
    done' entry "$completion" "$1" | sort
}
same_options() {
  local key=$1 got want
  shift
  want=$(help_options "$@") got=$(entry_options "$key")
  [ -n "$want" ] || {
    echo "FAIL: $* --help lists no options"
    status=1
  }
  [ "$got" = "$want" ] || {
    echo "FAIL: the entry of \"$key\" has [$(tr '\n' ' ' <<<"$got")], its --help" \
      "[$(tr '\n' ' ' <<<"$want")]"
    status=1
  }
}
if [ -n "$built" ]; then
  same_options textkart "$built/textkart/textkart"
  same_options weltwerk-worldgen "$built/tools/weltwerk-worldgen"
  if [ -x "$built/kartgrid/kartgrid" ]; then
    same_options kartgrid "$built/kartgrid/kartgrid"
    for subcommand in $subcommands; do
      same_options "kartgrid $subcommand" "$built/kartgrid/kartgrid" "$subcommand"
    done
  fi
fi

if [ -n "$installed" ]; then
  for tool in "${tools[@]}"; do
    cmp -s "$installed/$tool" "$completion" || {
      echo "FAIL: $installed/$tool is not the completion"
      status=1
    }
  done
  # bash-completion loads a tool's file by its name from the completions
  # folder under each of XDG_DATA_DIRS (by default /usr/local/share and
  # /usr/share), the one under the prefix put there.
  loader=/usr/share/bash-completion/bash_completion
  if [ -f "$loader" ]; then
    share=$(dirname "$(dirname "$installed")")
    for tool in "${tools[@]}"; do
      got=$(XDG_DATA_DIRS=$share bash --norc --noprofile -c '
        source "$1" 2>/dev/null
        __load_completion "$2" && complete -p "$2"' check "$loader" "$tool" 2>&1) ||
        true
      grep -q -- '-F _weltwerk_complete' <<<"$got" || {
        echo "FAIL: bash-completion does not load $tool's completion from $installed: $got"
        status=1
      }
    done
  else
    echo "(bash-completion is not installed: its loader is not tried)"
  fi
fi
[ $status = 0 ] && echo "completion: every line offers what it should"
exit $status
