#!/bin/bash
# Makes the Debian package of a configured and built build folder (CPack, as
# packaging/CMakeLists.txt defines it) and puts it into OUTPUT_DIR. Prints
# the package's file name.
#
#   tools/release/make-deb.sh BUILD_DIR OUTPUT_DIR
set -euo pipefail
[ $# = 2 ] || { echo "usage: make-deb.sh BUILD_DIR OUTPUT_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && umask 0022 && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
packages=("$work"/*.deb)
[ ${#packages[@]} = 1 ] && [ -f "${packages[0]}" ] || { echo "make-deb: CPack made no single .deb" >&2; cat "$work/cpack.log" >&2; exit 1; }
mv "${packages[0]}" "$2/"
basename "${packages[0]}"
