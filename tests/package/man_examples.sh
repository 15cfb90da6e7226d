#!/usr/bin/env bash
# The EXAMPLES of each manual page work as written: each line "$ COMMAND"
# of its example blocks is run by bash, in one fresh folder for the page,
# with only BIN_DIR's programs and the system's on the PATH and no
# controlling terminal (so console lines come to standard output), and what
# it writes to standard output and error must be the lines that follow it
# on the page, up to the next command. The page's text is read as it is
# rendered: its escapes taken back to the characters they stand for; line
# ends compared without CR and trailing blanks, as the page shows them. A
# block that cannot run as written (it shows a full disk, say) says so in
# the page's source, on the line before its .EX:
#   .\" not run: REASON
# and is left out, its reason printed.
# Usage: man_examples.sh BIN_DIR PAGE...
set -euo pipefail
bin=$(realpath "$1")
shift
status=0

# The example blocks of page $1 (.EX to .EE in section EXAMPLES), as text.
examples() {
  awk -v name="$(basename "$1")" '
    /^\.SH / { inside = ($0 == ".SH EXAMPLES"); previous = ""; next }
    inside && /^\.EX/ {
      block = 1
      skip = previous ~ /^\.\\" not run: /
      if (skip) { sub(/^\.\\" not run: /, "", previous); print "left out: " name ": " previous > "/dev/stderr" }
      next
    }
    inside && /^\.EE/ { if (!skip) print ""; block = 0; skip = 0; next }
    inside && block && !skip { print }
    { previous = $0 }' "$1" |
    sed 's/\\-/-/g; s/\\(aq/'"'"'/g; s/\\(mu/x/g; s/\\e/\\/g; s/\\fI//g; s/\\fP//g; s/\\fB//g; s/\\fR//g'
}

for page in "$@"; do
  name=$(basename "$page")
  work=$(mktemp -d)
  script=$work/.script
  # Each command becomes a step that writes its output to a file of its own.
  examples "$page" | awk -v dir="$work" '
    /^\$ / { n++; command[n] = substr($0, 3); next }
    n { expected[n] = expected[n] $0 "\n" }
    END {
      for (i = 1; i <= n; i++) {
        print "{ " command[i] "; } >" dir "/.out." i " 2>&1" > dir "/.script"
        printf "%s", expected[i] > dir "/.want." i
      }
      print n > dir "/.count"
    }'
  count=$(cat "$work/.count")
  (cd "$work" && PATH="$bin:/usr/bin:/bin" setsid -w bash "$script") || true
  for ((i = 1; i <= count; i++)); do
    command=$(sed -n "${i}p" "$script" | sed 's|^{ ||; s|; } >[^ ]*/\.out\.[0-9]* 2>&1$||')
    got=$(tr -d '\r' <"$work/.out.$i" | sed 's/[ \t]*$//')
    want=$(sed 's/[ \t]*$//' "$work/.want.$i" 2>/dev/null || true)
    if [ "$got" != "$want" ]; then
      echo "FAIL: $name: \$ $command"
      diff <(echo "$want") <(echo "$got") | sed -n 's/^</  on the page:/p; s/^>/  written:    /p'
      status=1
    fi
  done
  [ "$count" -gt 0 ] || {
    echo "FAIL: $name: no example commands"
    status=1
  }
  rm -rf "$work"
done
[ $status = 0 ] && echo "every example of $# pages as written"
exit $status
