#!/bin/bash
# Makes the two releases the update proof installs and updates between:
# 0.1.3 and 0.1.4, test builds of this commit (the build's test authority and
# test update key) that differ only in their version. Both share one build
# folder, so the second only recompiles the file that holds the version and
# relinks. Each release's files name https://localhost/download/releases/<name>/
# as their address (<name>: v013, v014); a test serves a copy under its own
# site's port.
#
#   make-test-releases.sh OUTPUT BUILD_DIR
#
# OUTPUT/v013 and OUTPUT/v014 are the release folders; OUTPUT/timings says
# how long each took.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
[ $# = 2 ] || { echo "usage: make-test-releases.sh OUTPUT BUILD_DIR" >&2; exit 2; }
output=$1 build=$2

rm -rf "$output"
mkdir -p "$output"
for version in 0.1.3 0.1.4; do
  name=v${version//./}
  start=$SECONDS
  JOBS=${JOBS:-2} "$root/scripts/release.sh" --test-build --build-dir "$build" --version "$version" \
    --notes "Test release $version" --base-url "https://localhost/download/releases/$name/" --output "$output/$name"
  echo "$version $((SECONDS - start)) s" >>"$output/timings"
done
cat "$output/timings"
