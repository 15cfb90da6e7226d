#!/usr/bin/env bash
# make install and make uninstall. Usage: tools/install.sh install|uninstall BUILD_DIR PREFIX
#
# install puts what BUILD_DIR holds into PREFIX (cmake --install) and keeps a
# record of it in PREFIX/share/doc/weltwerk/installed: each file it put
# there and each folder it made, added to the record of an earlier install
# into the same PREFIX. It never configures or builds, so `sudo make
# install` leaves the build to the user who made it.
#
# uninstall removes exactly what that record names, from PREFIX whatever it
# is and whether or not BUILD_DIR is still there: the files, then the
# folders the installs made, each when it is empty.
set -euo pipefail
action=$1 build=$2 prefix=$3
say() { echo "make $action: $*" >&2; }

[ -n "$prefix" ] || {
  say "PREFIX is empty"
  exit 1
}
prefix=$(realpath -m -- "$prefix")
record_name=share/doc/weltwerk/installed
record=$prefix/$record_name

case $action in
  install)
    if ! [ -f "$build/cmake_install.cmake" ] || ! [ -f "$build/build.ninja" ]; then
      say "nothing is built in $build/; run 'make' first, then 'make install'"
      exit 1
    fi
    if ! ninja -C "$build" -n 2>/dev/null | grep -qx 'ninja: no work to do.'; then
      say "$build/ is older than the sources; run 'make' again, then 'make install'"
      exit 1
    fi
    # What the install will put there, staged first: its files, and the
    # folders on their way that do not exist yet.
    stage=$(mktemp -d)
    trap 'rm -rf "$stage"' EXIT
    DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
    files=$(cd "$stage$prefix" && find . -mindepth 1 ! -type d | sed 's|^\./||' | sort)
    new_folders=$(
      cd "$stage$prefix"
      find . -mindepth 1 -type d | sed 's|^\./||' | while IFS= read -r folder; do
        [ -d "$prefix/$folder" ] || echo "$folder"
      done
    )
    # The prefix itself and the folders above it, when the install makes them.
    up=. path=$prefix
    while [ ! -d "$path" ]; do
      new_folders=$(printf '%s\n%s' "$up" "$new_folders")
      [ "$up" = . ] && up=.. || up=$up/..
      path=$(dirname "$path")
    done
    cmake --install "$build" --prefix "$prefix"
    # The manifest stays with the rest of the build, owned by its user.
    [ "$(id -u)" != 0 ] || chown --reference="$build" "$build/install_manifest.txt"
    {
      [ ! -f "$record" ] || cat "$record"
      sed 's/^/file /' <<<"$files"
      sed '/^$/d; s/^/folder /' <<<"$new_folders"
      echo "file $record_name"
    } | sort -u >"$record.new"
    mv "$record.new" "$record"
    chmod 644 "$record"
    echo "-- Recorded: $record (make uninstall PREFIX=$prefix removes what it names)"
    ;;
  uninstall)
    if ! [ -f "$record" ]; then
      say "nothing of weltwerk was installed into $prefix by 'make install' (no $record)"
      exit 1
    fi
    status=0
    # The deepest folders first: those inside the prefix, then the prefix
    # (.), then those above it (.., ../..).
    folders=$(sed -n 's/^folder //p' "$record" | awk '
      $0 == "." { print 0, $0; next }
      /^\.\./ { print -gsub(/\.\./, "&"), $0; next }
      { print gsub("/", "/") + 1, $0 }' | sort -rn | cut -d ' ' -f 2-)
    while IFS= read -r file; do
      if [ -e "$prefix/$file" ] || [ -L "$prefix/$file" ]; then
        echo "-- Removing: $prefix/$file"
        rm -f -- "$prefix/$file" || status=1
      fi
    done < <(sed -n 's/^file //p' "$record" | grep -vxF "$record_name")
    rm -f -- "$record" || status=1
    # Each folder only when nothing else is left in it.
    while IFS= read -r folder; do
      [ -n "$folder" ] || continue
      path=$(realpath -m -- "$prefix/$folder")
      if [ -d "$path" ] && [ -z "$(ls -A "$path")" ]; then
        echo "-- Removing: $path/"
        rmdir -- "$path" || status=1
      fi
    done <<<"$folders"
    exit $status
    ;;
  *)
    say "unknown action"
    exit 2
    ;;
esac
