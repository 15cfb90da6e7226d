#!/usr/bin/env bash
# make install and make uninstall with a prefix, as the Makefile runs them
# (tools/install.sh): the programs land in bin/, their pages where man finds
# them under the prefix, their completion where bash-completion looks; and
# uninstall takes away exactly what install put there, in a prefix that held
# other files before and in one that did not exist, leaving a second
# prefix's install alone.
set -euo pipefail
build=$1 with_anker=$2 with_kartgrid=$3
here=$(cd "$(dirname "$0")" && pwd)
install=$here/../../tools/install.sh
scratch=$(mktemp -d) logs=$(mktemp -d)
trap 'rm -rf "$scratch" "$logs"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

programs=(kartex textkart weltwerk-worldgen)
[ "$with_anker" = 1 ] && programs+=(anker)
[ "$with_kartgrid" = 1 ] && programs+=(kartgrid)

# A prefix that holds another program's files, in the folders weltwerk
# installs into and beside them.
prefix=$scratch/usr/local
mkdir -p "$prefix/bin" "$prefix/share/man/man1" "$prefix/lib"
echo other >"$prefix/bin/other"
echo other >"$prefix/share/man/man1/other.1"
before=$(cd "$scratch" && find . | sort)

"$install" install "$build" "$prefix" >"$logs/install.log" || fail "install: $(cat "$logs/install.log")"
expected=$(
  for program in "${programs[@]}"; do
    echo "./bin/$program"
    echo "./share/man/man1/$program.1.gz"
    echo "./share/bash-completion/completions/$program"
  done
  printf './share/doc/weltwerk/%s\n' README.md changelog.gz copyright installed
  echo ./bin/other
  echo ./share/man/man1/other.1
)
files=$(cd "$prefix" && find . -type f)
[ "$(sort <<<"$files")" = "$(sort <<<"$expected")" ] ||
  fail "files differ: $(diff <(sort <<<"$expected") <(sort <<<"$files") | grep '^[<>]' | tr '\n' ' ')"

for program in "${programs[@]}"; do
  [ "$(man -M "$prefix/share/man" -w "$program")" = "$prefix/share/man/man1/$program.1.gz" ] ||
    fail "man does not find $program under $prefix/share/man"
done
setsid -w "$prefix/bin/kartex" >"$logs/usage" || fail "kartex without argument: exit $?"
printf 'KARTEX WELTNAME.EXT\r\n' | cmp - "$logs/usage" || fail "kartex usage: $(od -c "$logs/usage")"
"$here/completion.sh" "$here/../../completion/weltwerk.bash" \
  --installed "$prefix/share/bash-completion/completions" "${programs[@]}" >"$logs/completion.log" ||
  fail "completion: $(cat "$logs/completion.log")"

# A second prefix, which did not exist: after its uninstall nothing of it is
# left, and the first prefix's install is as it was.
second=$scratch/home/user/.local
"$install" install "$build" "$second" >/dev/null || fail "install into $second"
"$install" uninstall "$build" "$second" >"$logs/uninstall.log" ||
  fail "uninstall from $second: $(cat "$logs/uninstall.log")"
[ ! -e "$scratch/home" ] || fail "uninstall left: $(cd "$scratch" && find home | tr '\n' ' ')"
[ "$(cd "$prefix" && find . -type f | sort)" = "$(sort <<<"$expected")" ] ||
  fail "the uninstall from $second changed $prefix"

# A second install into the same prefix changes nothing of the record.
record=$(cat "$prefix/share/doc/weltwerk/installed")
"$install" install "$build" "$prefix" >/dev/null || fail "second install"
[ "$(cat "$prefix/share/doc/weltwerk/installed")" = "$record" ] || fail "the record changed"

# uninstall needs no build: it reads the record in the prefix.
"$install" uninstall "$scratch/no-build" "$prefix" >"$logs/uninstall.log" ||
  fail "uninstall: $(cat "$logs/uninstall.log")"
after=$(cd "$scratch" && find . | sort)
[ "$after" = "$before" ] ||
  fail "uninstall left: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | tr '\n' ' ')"
status=0
"$install" uninstall "$build" "$prefix" >"$logs/again.log" 2>&1 || status=$?
[ $status = 1 ] && grep -q "nothing of weltwerk was installed into $prefix" "$logs/again.log" ||
  fail "a second uninstall: status $status: $(cat "$logs/again.log")"
