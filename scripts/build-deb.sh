#!/usr/bin/env bash
# Builds the release program and its Debian package, and prints the
# package's path: the one place that makes a .deb (scripts/release.sh uses
# it too). Usage: build-deb.sh [BUILD-FOLDER [CMAKE-OPTION...]] (default
# build/release; the options go to the configure step after this script's
# own, so a later -D wins: the release tool's test build passes
# -DVALDORA_TEST_BUILD=ON).
# The package's time stamps are SOURCE_DATE_EPOCH, by default the last
# commit's time (packaging/source_date.cmake): two builds of one commit give
# the same bytes (scripts/check-reproducible.sh).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$source_dir/build/release}")
shift $(( $# > 0 ? 1 : 0 ))

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVALDORA_TEST_BUILD=OFF "$@" >&2
cmake --build "$build" -j "$(nproc)" --target valdora >&2
# The archive gives its own members the umask's modes: Debian's 0022, as
# dpkg-buildpackage --sanitize-env sets it. (The installed files have their
# modes set already.)
(cd "$build" && umask 0022 && cpack -G DEB -B "$build/package" >&2)
version=$(sed -n 's/^VALDORA_DEBIAN_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")
deb=$build/package/valdora_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "build-deb: no package $deb" >&2; exit 1; }
echo "$deb"
