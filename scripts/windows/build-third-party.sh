#!/usr/bin/env bash
# Cross-builds the libraries the Windows build needs and Windows lacks, from
# Debian's own source packages at the versions Debian 12 ships (with Debian's
# patches), into one prefix of static libraries in the machine's cache, and
# prints the prefix on standard output. A library already built at its pinned
# version is not built again.
#
# Cache: $VALDORA_WINDOWS_CACHE, else $XDG_CACHE_HOME/valdora-windows, else
# ~/.cache/valdora-windows. Needs the packages of scripts/install-deps.sh.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)

# Source package, version, and the suite apt fetches it from. The security
# archive's sources are not served to these machines, so brotli is Debian 12's
# release version (its security update, 1.0.9-2+deb12u1, is the build
# machine's binary package).
libraries=(
  "libsodium 1.0.18-1+deb12u1 bookworm"
  "brotli 1.0.9-2 bookworm"
  "googletest 1.12.1-0.2 bookworm"
  "nlohmann-json3 3.11.2-2 bookworm"
  "icu 72.1-3+deb12u1 bookworm"
  "zlib 1:1.2.13.dfsg-1 bookworm"
)

cache=${VALDORA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/valdora-windows}
prefix=$cache/mingw-w64-x86_64
sources=$cache/sources
builds=$cache/build
logs=$cache/logs
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
host=x86_64-w64-mingw32
jobs=${VALDORA_JOBS:-2}
mkdir -p "$prefix/.built" "$sources" "$builds" "$logs"

"$repo/scripts/windows/enable-deb-src.sh"

# apt-get source checks the .dsc against the archive's signed index and the
# tarballs against the .dsc, then unpacks them with Debian's patches applied.
fetch() {
  local name=$1 version=$2 suite=$3
  local folder=$sources/$name-$version
  if [ ! -d "$folder" ]; then
    local download
    download=$(mktemp -d "$sources/.download.XXXXXX")
    (cd "$download" && apt-get source -qq "$name/$suite" >"$logs/$name.fetch.log" 2>&1) ||
      { cat "$logs/$name.fetch.log" >&2; rm -rf "$download"; return 1; }
    # The suite may have moved on since the pin: only the pinned version is used.
    if [ ! -f "$download/${name}_${version#*:}.dsc" ]; then
      echo "build-third-party.sh: $suite no longer has $name $version:" >&2
      ls "$download" >&2
      rm -rf "$download"
      return 1
    fi
    local unpacked
    unpacked=$(find "$download" -mindepth 1 -maxdepth 1 -type d)
    mv "$unpacked" "$folder"
    rm -rf "$download"
  fi
  echo "$folder"
}

cmake_library() {
  local name=$1 source=$2
  shift 2
  rm -rf "$builds/$name"
  cmake -S "$source" -B "$builds/$name" -G Ninja --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$builds/$name" -j "$jobs"
  cmake --install "$builds/$name"
}

build_libsodium() {
  # Debian's source is the release tag without the generated configure script.
  [ -x "$1/configure" ] || (cd "$1" && autoreconf -fi)
  rm -rf "$builds/libsodium"
  mkdir -p "$builds/libsodium"
  (cd "$builds/libsodium" &&
    "$1/configure" --host=$host --prefix="$prefix" --disable-shared --enable-static \
      --disable-dependency-tracking CC=$host-gcc-posix &&
    make -j "$jobs" && make install)
}

build_brotli() {
  cmake_library brotli "$1" -DBROTLI_DISABLE_TESTS=ON
  # brotli always builds DLLs beside its static libraries (named *-static);
  # only the static ones stay, under the names the linker and pkg-config use.
  local lib
  for lib in common dec enc; do
    mv "$prefix/lib/libbrotli$lib-static.a" "$prefix/lib/libbrotli$lib.a"
    rm -f "$prefix/lib/libbrotli$lib.dll.a" "$prefix/bin/libbrotli$lib.dll"
  done
  # A static library needs what the shared one only needs privately, and a
  # build that asks pkg-config for the decoder must link the common part too.
  sed -i 's/^Requires.private:/Requires:/' "$prefix/lib/pkgconfig/libbrotlidec.pc" "$prefix/lib/pkgconfig/libbrotlienc.pc"
}

build_googletest() {
  cmake_library googletest "$1" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

build_nlohmann-json3() {
  cmake_library nlohmann-json3 "$1" -DJSON_BuildTests=OFF -DJSON_Install=ON
}

# Not a library the program links: the icu.dll Windows 10 (1903 and later)
# has in System32 and Wine lacks, for the tests (scripts/windows/icu). Its data
# package is made with Debian's native ICU tools, which must be the very
# version of the source, instead of a native build of ICU first.
build_icu() {
  local tools
  tools=$(dpkg-query -W -f '${Version}' icu-devtools 2>/dev/null || true)
  if [ "$tools" != "$version" ]; then
    echo "build-third-party.sh: icu-devtools ${tools:-(not installed)} differs from the ICU source $version" >&2
    return 1
  fi
  local major=${version%%.*}
  local data=$builds/icu-data
  rm -rf "$data"
  mkdir -p "$data"
  # The package's name (icudt72l: little-endian ASCII) prefixes its items; the
  # symbol the library looks for (icudt72_dat) comes from genccode's input file name.
  icupkg -tl new "$data/icudt${major}l.dat" -s "$1/source/data/in" -a uts46.nrm
  cp "$data/icudt${major}l.dat" "$data/icudt$major.dat"
  genccode --skip-dll-export -d "$data" "$data/icudt$major.dat"
  if ! cmake_library icu "$repo/scripts/windows/icu" -DICU_SOURCE="$1/source" -DICU_DATA_SOURCE="$data/icudt${major}_dat.c"; then
    # Only the common sources the exports need are compiled (their list is
    # in scripts/windows/icu): a symbol left undefined means the list is short.
    if grep -q 'undefined reference' "$logs/icu.log"; then
      echo "build-third-party.sh: the ICU common sources listed in scripts/windows/icu/CMakeLists.txt no longer link icu.def's exports (undefined references above); list them again as it says there" >&2
    fi
    return 1
  fi
}

# The updater unpacks an installer from a zip archive. Debian's source has
# none of zlib's Windows makefiles: the library's own C files, compiled and
# archived as they are.
build_zlib() {
  local object file
  rm -rf "$builds/zlib"
  mkdir -p "$builds/zlib"
  for file in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil; do
    $host-gcc-posix -O2 -c "$1/$file.c" -o "$builds/zlib/$file.o" || return 1
  done
  rm -f "$builds/zlib/libz.a"
  $host-ar rcs "$builds/zlib/libz.a" "$builds"/zlib/*.o || return 1
  install -D -m 644 "$builds/zlib/libz.a" "$prefix/lib/libz.a" || return 1
  install -D -m 644 -t "$prefix/include" "$1/zlib.h" "$1/zconf.h"
}

# A library is built once per pinned version; icu.dll also again when its
# recipe (scripts/windows/icu, the list of sources) changes.
stamp() {
  local name=$1 version=$2
  if [ "$name" = icu ]; then
    echo "$prefix/.built/$name-$version-$(cat "$repo"/scripts/windows/icu/* | sha256sum | cut -c1-12)"
  else
    echo "$prefix/.built/$name-$version"
  fi
}

build_one() {
  local name=$1 version=$2 source=$3
  local start=$SECONDS
  echo "build-third-party.sh: cross-building $name $version" >&2
  if ! "build_$name" "$source" >"$logs/$name.log" 2>&1; then
    tail -n 40 "$logs/$name.log" >&2
    echo "build-third-party.sh: $name failed; the whole log: $logs/$name.log" >&2
    return 1
  fi
  echo "build-third-party.sh: $name $version built in $((SECONDS - start)) s" >&2
  touch "$(stamp "$name" "$version")"
}

# The sources are fetched one after the other, then the libraries are built
# side by side: most of them start with a configure step that keeps one core
# busy (libsodium's for minutes), while ICU's compile takes the others.
builders=()
for entry in "${libraries[@]}"; do
  read -r name version suite <<<"$entry"
  [ -e "$(stamp "$name" "$version")" ] && continue
  source=$(fetch "$name" "$version" "$suite")
  build_one "$name" "$version" "$source" &
  builders+=($!)
done
failed=0
for builder in "${builders[@]}"; do
  wait "$builder" || failed=1
done
[ "$failed" = 0 ] || exit 1
echo "$prefix"
