#!/usr/bin/env bash
# zlib, libpng, expat, zstd and xxhash for the Windows build: Debian's own source packages,
# fetched by apt-get and built statically by the project's mingw-w64 toolchain into
# DEPS/prefix, where the preset `windows` finds them (xxhash's header alone: the
# journal compiles XXH3 in).
#
#   tools/windows_deps.sh TARGET DEPS [JOBS]
#
# apt-get works under a configuration of its own in DEPS/apt: a sources list
# with deb-src entries for the release and mirror that the machine's own
# sources name, and lists and cache folders of its own. The machine's apt
# settings are only read, never changed; its keys verify the source index as
# they verify its packages. A run that finds everything built by the same
# script and toolchain for the same release does nothing but say so.
set -euo pipefail
target=$1
deps=$(realpath -m "$2")
jobs=${3:-$(nproc 2>/dev/null || echo 2)}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
packages=(zlib libpng1.6 expat libzstd xxhash)
apt=$deps/apt
prefix=$deps/prefix
stamp=$prefix/built-from

say() { echo "make $target: $*"; }
fail() {
  echo "make $target: $*" >&2
  exit 1
}
shown() { realpath -m --relative-to=. "$1"; }

# The machine's release, as os-release names it.
release=$(. /etc/os-release && echo "${VERSION_CODENAME-}")
[ -n "$release" ] || fail "/etc/os-release names no release (VERSION_CODENAME)"

# What the prefix was built by and for; anything else builds it afresh.
key=$({ cat "${BASH_SOURCE[0]}" "$toolchain" && echo "$release"; } | sha256sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(head -n 1 "$stamp")" = "$key" ]; then
  say "$(sed -n 2p "$stamp") for Windows: built before, in $(shown "$prefix")"
  exit 0
fi

command -v apt-get >/dev/null ||
  fail "no apt-get here: the Windows build takes zlib and libpng from Debian's source packages"
started=$(date +%s)
rm -rf "$deps/src" "$deps/build" "$prefix"
mkdir -p "$apt/lists" "$apt/cache" "$apt/sources.list.d" "$apt/preferences.d" "$deps/logs" \
  "$deps/src" "$deps/build"

# step WHAT LOG COMMAND...: runs COMMAND with its output in the log, shown
# (its end) only when it fails.
step() {
  local what=$1 log=$deps/logs/$2.log
  shift 2
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "$what failed; above is the end of its output, all of it in $(shown "$log")"
  fi
}

# The Signed-By field of the machine's source entry FILE:N (the N-th stanza
# of a .sources file, or line N of a one-line list), as lines of a .sources
# stanza; nothing when the entry names no key, so that apt takes the
# machine's trusted keys as it does for that entry.
signed_by() {
  local file=${1%:*} n=${1##*:}
  case $file in
    *.sources)
      awk -v n="$n" '
        /^#/ { next }
        /^[ \t]*$/ { inside = 0; next }
        !inside { stanza++; inside = 1; field = 0 }
        stanza == n {
          if (/^[^ \t]/) field = tolower($0) ~ /^signed-by:/
          if (field) print
        }' "$file"
      ;;
    *)
      sed -n "${n}p" "$file" | grep -o 'signed-by=[^] ]*' | sed 's/^signed-by=/Signed-By: /' || true
      ;;
  esac
}

# deb-src entries for the machine's release and its point releases, from
# each mirror that the machine's sources take them from. The security
# archive and backports are left out: the release's security fixes reach its
# point releases, and a backport is no longer the release.
entries=$(apt-get indextargets --no-release-info \
  --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(SOURCESENTRY)' | sort -u |
  awk -v r="$release" '($2 == r || $2 == r "-updates") && $3 == "main"' | sort -u -k1,2)
[ -n "$entries" ] ||
  fail "the machine's apt sources name no entry for $release (or $release-updates) main"
{
  echo "# Debian's sources for the Windows build, from the machine's own entries."
  while read -r uri suite _ entry; do
    echo
    echo "Types: deb-src"
    echo "URIs: $uri"
    echo "Suites: $suite"
    echo "Components: main"
    signed_by "$entry"
  done <<<"$entries"
} >"$apt/deb-src.sources"
: >"$apt/preferences"
: >"$apt/status"
# Verification is apt's default; it is set here as well, so that no setting
# of the machine can turn it off for these sources.
cat >"$apt/apt.conf" <<EOF
// apt-get for the Windows build's sources (tools/windows_deps.sh).
Dir::Etc::sourcelist "$apt/deb-src.sources";
Dir::Etc::sourceparts "$apt/sources.list.d";
Dir::Etc::preferences "$apt/preferences";
Dir::Etc::preferencesparts "$apt/preferences.d";
Dir::State::Lists "$apt/lists";
Dir::State::status "$apt/status";
Dir::Cache "$apt/cache";
Acquire::Languages "none";
Acquire::AllowInsecureRepositories "false";
Acquire::AllowDowngradeToInsecureRepositories "false";
APT::Get::AllowUnauthenticated "false";
EOF

say "fetching Debian's sources of ${packages[*]} (apt-get, configured in $(shown "$apt"))..."
step "apt-get update of $(shown "$apt/deb-src.sources")" apt-update \
  apt-get -q -c "$apt/apt.conf" --error-on=any update
# As root apt downloads as its own user, who must be able to write there.
if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$deps/src"; fi
# apt-get checks every file it fetches against the signed index, so that
# dpkg-source, as apt-get runs it, unpacks them without checking again.
step "apt-get source ${packages[*]}" apt-source \
  env -C "$deps/src" apt-get -q -c "$apt/apt.conf" source --only-source "${packages[@]}"

# The source folder and version of each package, as apt-get left them.
declare -A folder version
for package in "${packages[@]}"; do
  dirs=("$deps/src/$package"-*/)
  dscs=("$deps/src/${package}"_*.dsc)
  [ ${#dirs[@]} = 1 ] && [ -d "${dirs[0]}" ] && [ ${#dscs[@]} = 1 ] && [ -f "${dscs[0]}" ] ||
    fail "apt-get source left no single source folder and .dsc of $package in $(shown "$deps/src")"
  folder[$package]=${dirs[0]%/}
  version[$package]=$(sed -n 's/^Version: //p' "${dscs[0]}")
done
built="zlib ${version[zlib]}, libpng1.6 ${version[libpng1.6]}, expat ${version[expat]},"
built+=" libzstd ${version[libzstd]}, xxhash ${version[xxhash]}"
say "building $built with mingw-w64..."

# cmake_configure NAME SOURCE OPTION...: a build folder for the toolchain.
cmake_configure() {
  local name=$1 source=$2
  shift 2
  step "configuring $name" "$name-configure" \
    cmake -S "$source" -B "$deps/build/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@"
}

# zlib's own build makes a DLL as well, and its Windows resource file is not
# in Debian's source: only the static library is built, and it is installed
# by hand under the name that every zlib user looks for.
cmake_configure zlib "${folder[zlib]}"
step "building zlib" zlib-build cmake --build "$deps/build/zlib" --target zlibstatic -j "$jobs"
mkdir -p "$prefix/include" "$prefix/lib" "$prefix/share/doc/zlib"
cp "${folder[zlib]}/zlib.h" "$deps/build/zlib/zconf.h" "$prefix/include/"
cp "$deps/build/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
# Their copyright files, for whatever ships a program that links them.
cp "${folder[zlib]}/debian/copyright" "$prefix/share/doc/zlib/"

cmake_configure libpng "${folder[libpng1.6]}" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
step "building libpng" libpng-build cmake --build "$deps/build/libpng" -j "$jobs"
step "installing libpng" libpng-install cmake --install "$deps/build/libpng"
mkdir -p "$prefix/share/doc/libpng1.6"
cp "${folder[libpng1.6]}/debian/copyright" "$prefix/share/doc/libpng1.6/"

# expat for Tiled's TMX: the static library alone, without its tools,
# tests or documentation. Its DTD support stays on, as in Debian's own
# build: it carries expat's guard against entities that expand without
# bound, which a build without it parses unguarded. Debian's security fixes
# test XML_DTD as a number, as its autotools build defines it; expat's
# CMake template defines it empty, so the template is made to say 1.
config=${folder[expat]}/expat/expat_config.h.cmake
sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$config"
grep -qx '#cmakedefine XML_DTD 1' "$config" ||
  fail "expat's $(shown "$config") has no line '#cmakedefine XML_DTD' to define as 1"
cmake_configure expat "${folder[expat]}/expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
  -DEXPAT_DTD=ON \
  -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF \
  -DEXPAT_BUILD_PKGCONFIG=OFF
step "building expat" expat-build cmake --build "$deps/build/expat" -j "$jobs"
step "installing expat" expat-install cmake --install "$deps/build/expat"
mkdir -p "$prefix/share/doc/expat"
cp "${folder[expat]}/debian/copyright" "$prefix/share/doc/expat/"

# zstd for the layer data of Tiled's maps: its CMake build, static only.
cmake_configure zstd "${folder[libzstd]}/build/cmake" -DZSTD_BUILD_SHARED=OFF \
  -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF \
  -DZSTD_BUILD_CONTRIB=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF
step "building zstd" zstd-build cmake --build "$deps/build/zstd" -j "$jobs"
step "installing zstd" zstd-install cmake --install "$deps/build/zstd"
mkdir -p "$prefix/share/doc/libzstd"
cp "${folder[libzstd]}/debian/copyright" "$prefix/share/doc/libzstd/"

# xxhash: its two headers, which the journal includes with XXH_INLINE_ALL, so
# nothing of it is built or linked on its own.
cp "${folder[xxhash]}/xxhash.h" "${folder[xxhash]}/xxh3.h" "$prefix/include/"
mkdir -p "$prefix/share/doc/xxhash"
cp "${folder[xxhash]}/debian/copyright" "$prefix/share/doc/xxhash/"

printf '%s\n%s\n' "$key" "$built" >"$stamp"
say "built $built for Windows in $(shown "$prefix") in $(($(date +%s) - started)) s"
