#!/bin/bash
# Makes the releases the update proofs install and update between, test
# builds of this commit (the build's test authority) that differ only in
# their version and update key:
#   0.1.3  trusts the build's test update key, signed with it;
#   0.1.4  signed with that key, trusts a new key made here (a key change);
#   0.1.5  signed with the new key, which it trusts; a phased release (50%),
#          with the Windows entries of a published manifest merged in.
# All share one build folder, so each after the first only recompiles the
# files that hold the version and the key, and relinks. Each release's files
# name https://localhost/download/releases/<name>/ as their address (<name>:
# v013, v014, v015); a test serves a copy under its own site's port.
#
#   make-test-releases.sh OUTPUT BUILD_DIR
#
# OUTPUT/v013, OUTPUT/v014 and OUTPUT/v015 are the release folders,
# OUTPUT/keys the new key pair; OUTPUT/timings says how long each took.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
[ $# = 2 ] || { echo "usage: make-test-releases.sh OUTPUT BUILD_DIR" >&2; exit 2; }
output=$1 build=$2
fail() { echo "make-test-releases: $*" >&2; exit 1; }

rm -rf "$output"
mkdir -p "$output/keys" "$output/windows"
keys=$output/keys
minisign -G -W -p "$keys/new.pub" -s "$keys/new.key" >/dev/null
new_id=$(python3 -c 'import base64, sys; print(base64.b64decode(open(sys.argv[1]).read().split()[-1])[2:10][::-1].hex().upper())' "$keys/new.pub")

release() {
  local version=$1 name=v${1//./}
  shift
  local start=$SECONDS
  JOBS=${JOBS:-2} "$root/scripts/release.sh" --test-build --build-dir "$build" --version "$version" \
    --notes "Test release $version" --base-url "https://localhost/download/releases/$name/" --output "$output/$name" "$@" \
    2>&1 | tee "$output/$name.log"
  [ "${PIPESTATUS[0]}" = 0 ] || fail "the release of $version failed"
  echo "$version $((SECONDS - start)) s" >>"$output/timings"
}
release 0.1.3
release 0.1.4 --public-key "$keys/new.pub"
grep -q "^release: KEY CHANGE: launchers updated by this release will from then on only accept releases signed with key $new_id " "$output/v014.log" \
  || fail "the key change was not announced"
# The Windows build's manifest of 0.1.5: one entry signed as it should be,
# one for another version, one with the old key. Only the first is merged.
echo "a Windows installer" >"$output/windows/setup.exe"
windows_entry() {
  minisign -S -s "$1" -t "version:$2" -m "$output/windows/setup.exe" -x "$output/windows/$3.minisig" >/dev/null
  printf '"%s": {"signature": "%s", "url": "https://localhost/download/releases/windows/setup.exe"}' "$3" "$(base64 -w0 "$output/windows/$3.minisig")"
}
{
  echo '{"version": "0.1.5", "platforms": {'
  windows_entry "$keys/new.key" 0.1.5 windows-x86_64-nsis && echo ,
  windows_entry "$keys/new.key" 0.1.4 windows-x86_64 && echo ,
  windows_entry "$build/test-update-key/update.key" 0.1.5 windows-aarch64-nsis
  echo '}}'
} >"$output/windows/latest.json"

release 0.1.5 --trusted-key "$keys/new.pub" --secret-key "$keys/new.key" --rollout 50 --merge-manifest "$output/windows/latest.json"
python3 - "$output/v015/latest.json" <<'PY' || fail "the merged manifest of 0.1.5 is not as expected"
import json, sys
manifest = json.load(open(sys.argv[1]))
assert manifest['rollout'] == 50, manifest
assert sorted(manifest['platforms']) == ['linux-x86_64-deb', 'linux-x86_64-run', 'windows-x86_64-nsis'], sorted(manifest['platforms'])
PY
grep -q "^release: left out windows-x86_64 of .*: signed for version 0.1.4, not 0.1.5$" "$output/v015.log" || fail "the entry of another version was not named"
grep -q "^release: left out windows-aarch64-nsis of .*: signed with key [0-9A-F]\{16\}, not the trusted key $new_id$" "$output/v015.log" \
  || fail "the entry signed with the old key was not named"
cat "$output/timings"
