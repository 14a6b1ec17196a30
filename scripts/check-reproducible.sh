#!/usr/bin/env bash
# Builds the release .deb a second time and compares it with one already
# built from the same sources: the bytes must be the same. The second build
# starts from nothing, with no compiler cache, from a copy of the sources in
# another folder, under another time zone, locale and umask; only
# SOURCE_DATE_EPOCH is shared (by default the last commit's time). On a
# difference it prints diffoscope's report and fails.
# Usage: check-reproducible.sh FIRST.deb [CMAKE-OPTION...] (the options the
# first build was configured with, as scripts/build-deb.sh takes them)
set -euo pipefail
cd "$(dirname "$0")/.."
first=$(realpath "$1")
shift
fail() { echo "check-reproducible: FAIL: $*" >&2; exit 1; }

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || fail "set SOURCE_DATE_EPOCH (no git history here)"
fi
export SOURCE_DATE_EPOCH
# Every object is compiled again: no compiler launcher (ccache) from the
# environment or from a cache file.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER

work=$(mktemp -d "${TMPDIR:-/tmp}/valdora-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The sources as the first build saw them: tracked and new files, changes
# included, without what git ignores (build folders, node_modules).
sources=$work/another-folder-for-the-sources
mkdir -p "$sources"
git ls-files -z --cached --others --exclude-standard \
  | tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C "$sources"

start=$(date +%s)
second=$(
  cd "$sources"
  umask 0002
  export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 LANG=C.UTF-8
  scripts/build-deb.sh "$work/build" "$@" -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= 2>"$work/build.log"
) || { tail -n 40 "$work/build.log"; fail "the second build failed"; }
echo "check-reproducible: second build from nothing in $(( $(date +%s) - start )) s"
[ "$(basename "$second")" = "$(basename "$first")" ] || fail "the second build made $(basename "$second")"

if ! cmp -s "$first" "$second"; then
  diffoscope --text - "$first" "$second" || true
  fail "$(basename "$first") differs between two builds of the same sources"
fi
echo "check-reproducible: $(basename "$first") is the same, byte for byte ($(sha256sum <"$first" | cut -c1-16))"
