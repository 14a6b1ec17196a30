#!/usr/bin/env bash
# An update through the launcher, timed from update-found to the new
# version's first paint and split into download, verification, unpacking and
# start (update.py says what marks each), against a cold start of the
# installed program; in a private X display, fresh home folders each run.
# Needs two test releases made by scripts/release.sh --test-build (an older
# and a newer version, such as those of tools/release/tests/make-test-releases.sh)
# and the development site; builds nothing.
# Usage: benchmarks/install/update.sh OLD_RELEASE NEW_RELEASE [-n runs]
#   RELEASE_BUILD  the releases' build folder, whose test certificate the
#                  site uses (default build/test/release-test, where
#                  the test suite makes them)
#   DEVSITE        the development site (default build/test/tools/devsite/valdora-devsite)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 OLD_RELEASE NEW_RELEASE [-n runs]" >&2; exit 2; }
old=$(realpath "$1") new=$(realpath "$2")
shift 2
# The accessibility registry started on the private session bus greets on
# standard output; keep it out of the table.
"$root/scripts/with-display.sh" python3 "$here/update.py" "$old" "$new" \
  --devsite "${DEVSITE:-$root/build/test/tools/devsite/valdora-devsite}" \
  --pki "${RELEASE_BUILD:-$root/build/test/release-test}/test-pki" "$@" | grep --line-buffered -v '^SpiRegistry daemon'
