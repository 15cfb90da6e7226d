#!/usr/bin/env bash
# The README, HACKING.md and the documents in docs/ name only what is there:
# each link to a file of the tree leads to it (and to a heading of it, when
# it names one), each path in backquotes that starts with a folder of the
# sources exists, and each `make TARGET` is a target of the Makefile; every
# document in docs/ is linked from the README or HACKING.md; and the SEE ALSO
# of every manual page names all the others.
# Usage: documents.sh SOURCE_DIR
set -euo pipefail
root=$1
cd "$root"
status=0
fail() {
  echo "$1"
  status=1
}

documents=(README.md HACKING.md docs/*.md)

# The folders of the sources, as the tree has them (generated ones such as
# build/ are not among them).
folders=$(find . -mindepth 1 -maxdepth 1 -type d ! -name '.git' ! -name 'build*' ! -name scratch \
  -printf '%f\n')

# The targets of the Makefile: the names before the colon of its rules.
targets=$(sed -n 's/^\([a-z][a-z -]*\):\( \|$\).*/\1/p' Makefile | tr ' ' '\n' | sed '/^$/d')

# GitHub's anchor of each heading of file $1.
anchors() {
  sed -n 's/^#\{1,6\} \(.*\)/\1/p' "$1" | tr '[:upper:]' '[:lower:]' |
    sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

for document in "${documents[@]}"; do
  [ -f "$document" ] || {
    fail "$document: missing"
    continue
  }
  here=$(dirname "$document")
  # Links: [text](target), the tree's own files only.
  while IFS= read -r target; do
    case $target in http://* | https://* | mailto:*) continue ;; esac
    file=${target%%#*} anchor=
    [ "$file" != "$target" ] && anchor=${target#*#}
    [ -n "$file" ] && path=$here/$file || path=$document
    if [ ! -e "$path" ]; then
      fail "$document: link to $target: no such file"
    elif [ -n "$anchor" ] && ! anchors "$path" | grep -qxF "$anchor"; then
      fail "$document: link to $target: no such heading"
    fi
  done < <(grep -o '\](\([^)]*\))' "$document" | sed 's/^](//; s/)$//')
  # Paths in backquotes that start with a folder of the sources.
  while IFS= read -r path; do
    first=${path%%/*}
    grep -qxF "$first" <<<"$folders" || continue
    case $path in *'<'* | *'*'* | *'$'*) continue ;; esac
    [ -e "$path" ] || fail "$document: \`$path\`: no such file or folder"
  done < <(grep -o '`[^` ]*/[^` ]*`' "$document" | tr -d '`')
  # make TARGET, in backquotes or in a block of commands.
  while IFS= read -r target; do
    grep -qxF "$target" <<<"$targets" || fail "$document: make $target: no such target"
  done < <(grep -o '\(^\|`\|&& \|; \)make [a-z][a-z-]*' "$document" | sed 's/.*make //' | sort -u)
done

for document in docs/*.md; do
  grep -qF "($document" README.md HACKING.md ||
    fail "$document: linked from neither README.md nor HACKING.md"
done

# The SEE ALSO of every manual page names every other page.
for page in man/*.1; do
  see_also=$(awk '/^\.SH / { inside = ($0 == ".SH SEE ALSO"); next } inside' "$page")
  for other in man/*.1; do
    [ "$other" != "$page" ] || continue
    name=$(basename "$other" .1)
    grep -qx "\.BR $name (1),\{0,1\}" <<<"$see_also" || fail "$page: SEE ALSO does not name $name(1)"
  done
done
exit $status
