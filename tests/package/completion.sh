#!/usr/bin/env bash
# The bash completion of the tools, as bash itself asks for it: for a
# command line, the function that `complete -p TOOL` names is called with
# COMP_WORDS and COMP_CWORD set, and COMPREPLY must hold exactly the
# expected words. Every tool given has an entry in the completion's table;
# a tool and a subcommand added to the table are completed with no more.
# With DIR (a prefix's share/bash-completion/completions), each tool's file
# there is the completion, and bash-completion's own loader, where it is
# installed, finds it there by the tool's name, the prefix's share/ in
# XDG_DATA_DIRS.
# Usage: completion.sh COMPLETION_FILE [--installed DIR] TOOL...
set -euo pipefail
completion=$(realpath "$1")
shift
installed=
if [ "${1:-}" = --installed ]; then
  installed=$(realpath "$2")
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
# sorted. A line ending in a space completes a new, empty word.
words() {
  bash --norc --noprofile -c '
    source "$1"
    read -ra COMP_WORDS <<<"$2"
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
expect "weltwerk-worldgen -" --help
expect "weltwerk-worldgen 5 3 "
expect "weltwerk-worldgen 5 3 14 N" "Nord mark.WLD"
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
