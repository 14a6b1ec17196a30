#!/usr/bin/env bash
# Makes a signed release of the launcher for Linux: the program built at the
# given version, its Debian package and its per-user installer, each signed
# with minisign (trusted comment "version:<version>"), the update manifest
# that announces them, and SHA-256 sums of the files the manifest names.
# Before it builds anything it checks that the secret key is the one the
# installed launchers trust; before it says done it reads the manifest back
# with the launcher's own reader and checks every signature against that key.
#
#   scripts/release.sh --version VERSION (--notes TEXT | --notes-file FILE)
#                      --secret-key FILE --base-url URL --output DIR
#                      [--trusted-key FILE] [--public-key FILE]
#                      [--merge-manifest FILE] [--rollout PERCENT]
#                      [--build-dir DIR] [--test-build]
#
#   --version     the release's version, a semantic version (0.1.4, 1.0.0-rc.1)
#   --notes       release notes, shown by the launcher while it updates
#   --secret-key  the minisign secret key; minisign asks for its password,
#                 unless the key has none (made with `minisign -G -W`)
#   --base-url    the https address the files will be published under
#   --output      a new folder for the release files; it must not exist
#   --trusted-key the minisign public key the launchers already installed
#                 trust: the key the last release's program was built with
#                 (default: the VALDORA_UPDATE_PUBKEY setting of CMakeLists.txt,
#                 or a test build's own test key). The secret key must be its
#                 pair; the tool checks that first (minisign then asks for the
#                 password once more to sign).
#   --public-key  the minisign public key the new program trusts (its
#                 VALDORA_UPDATE_PUBKEY; default: the trusted key). Another
#                 key than the trusted one changes the key: launchers updated
#                 by this release accept from then on only releases signed
#                 with it, and the next release is made with --trusted-key
#                 set to it.
#   --merge-manifest  a published manifest (the Windows build's latest.json)
#                 whose entries for other systems go into this release's
#                 manifest, each only when it is signed with the trusted key
#                 for this version
#   --rollout     the share of the installations (0 to 100 percent) that
#                 take this release: each installation keeps a random number
#                 from 0 to 99 and takes it when its number is lower. Raising
#                 it later is publishing the manifest again with a larger
#                 "rollout" (or without it: every installation)
#   --build-dir   the build folder (default build/release-dist, or
#                 build/release-test for a test build); releases of
#                 several versions share it and differ only in the file
#                 that holds the version
#   --test-build  a test release: the program trusts the build's test
#                 authority and test update key (or --public-key), whose
#                 secret key (<build>/test-update-key/update.key) signs and
#                 whose public key is trusted by default
#
# A release's version needs its entry in packaging/changelog, committed
# before the release is made (the tool edits no file of the repository, so
# the release is what the commit gives and the entry was reviewed with it).
# Add it with devscripts' dch, for example:
#   DEBFULLNAME=Valdora DEBEMAIL=launcher@valdora-online.game \
#     dch --changelog packaging/changelog --newversion 0.1.4 --distribution unstable "What changed."
# A test release needs none (its package then says it has no release notes).
#
# The release folder holds latest.json (to publish at /download/latest.json),
# valdora_<version>_<arch>.deb, Valdora-<version>-linux-<arch>.run, their
# .minisig files and SHA256SUMS (every file but latest.json, which is
# published elsewhere and may be published again with other contents). It
# appears complete or not at all.
# The secret key is only ever handed to minisign.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

fail() { echo "release: $*" >&2; exit 1; }

version= notes= notes_file= secret_key= base_url= output= public_key= build= test_build=0
trusted_key= trusted_name= merge_manifest= rollout=
while [ $# -gt 0 ]; do
  case $1 in
    --version|--notes|--notes-file|--secret-key|--base-url|--output|--public-key|--build-dir|--trusted-key|--merge-manifest|--rollout)
      [ $# -ge 2 ] || fail "$1 needs a value"
      case $1 in
        --version) version=$2 ;;
        --notes) notes=$2 ;;
        --notes-file) notes_file=$2 ;;
        --secret-key) secret_key=$2 ;;
        --base-url) base_url=$2 ;;
        --output) output=$2 ;;
        --public-key) public_key=$2 ;;
        --build-dir) build=$2 ;;
        --trusted-key) trusted_key=$2 ;;
        --merge-manifest) merge_manifest=$2 ;;
        --rollout) rollout=$2 ;;
      esac
      shift 2 ;;
    --test-build) test_build=1; shift ;;
    -h|--help) sed -n '2,/^set -e/p' "$0" | sed -e '/^set -e/d' -e 's/^# \{0,1\}//'; exit 0 ;;
    *) fail "unknown argument $1 (see --help)" ;;
  esac
done

# --- The inputs, checked before anything is built or written ---------------
[ -n "$version" ] || fail "--version is missing"
semver_number='(0|[1-9][0-9]*)'
semver_identifier='(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)'
semver="^$semver_number\\.$semver_number\\.$semver_number(-$semver_identifier(\\.$semver_identifier)*)?(\\+[0-9A-Za-z-]+(\\.[0-9A-Za-z-]+)*)?\$"
[[ $version =~ $semver ]] || fail "\"$version\" is not a semantic version (such as 0.1.4 or 1.0.0-rc.1, without a leading v)"
# The package's version is the Debian form (packaging/CMakeLists.txt): the
# first "-" becomes "~" (a pre-release sorts first), any other "-" a ".".
debian_version=$version
[[ $debian_version =~ ^([^-+]*)-(.*)$ ]] && debian_version="${BASH_REMATCH[1]}~${BASH_REMATCH[2]}"
debian_version=${debian_version//-/.}
if [ $test_build = 0 ]; then
  entry=$(grep -m1 "^valdora ($debian_version) " "$root/packaging/changelog" || true)
  how="add it with dch (see --help), commit it, and run the release again"
  [ -n "$entry" ] || fail "packaging/changelog has no entry for $debian_version: $how"
  [[ $entry != *" UNRELEASED;"* ]] || fail "the entry for $debian_version in packaging/changelog is marked UNRELEASED: finish it (dch --release), commit it, and run the release again"
fi

if [ -n "$notes_file" ]; then
  [ -z "$notes" ] || fail "give --notes or --notes-file, not both"
  [ -f "$notes_file" ] && [ -r "$notes_file" ] || fail "the notes file $notes_file is missing"
  notes=$(cat "$notes_file")
fi
[ -n "$notes" ] || fail "the release notes are missing (--notes or --notes-file)"

[ -n "$base_url" ] || fail "--base-url is missing"
[[ $base_url == https://?* ]] || fail "the base address must be an https:// address (the launcher downloads over https only)"
[[ $base_url == */ ]] || base_url=$base_url/

[ -n "$output" ] || fail "--output is missing"
[ ! -e "$output" ] && [ ! -L "$output" ] || fail "$output already exists; give a new folder"
output_parent=$(dirname "$output")
[ -d "$output_parent" ] && [ -w "$output_parent" ] || fail "the folder $output_parent is missing or cannot be written"

if [ -n "$rollout" ]; then
  [[ $rollout =~ ^(0|[1-9][0-9]?|100)$ ]] || fail "--rollout takes a whole number from 0 to 100 (the percentage of installations), not \"$rollout\""
fi
if [ -n "$merge_manifest" ]; then
  [ -f "$merge_manifest" ] && [ -r "$merge_manifest" ] || fail "the manifest to merge $merge_manifest is missing"
  python3 -c 'import json, sys; d = json.load(open(sys.argv[1], encoding="utf-8")); sys.exit(not (isinstance(d, dict) and isinstance(d.get("platforms"), dict)))' "$merge_manifest" 2>/dev/null \
    || fail "$merge_manifest is not an update manifest with platforms"
fi
if [ $test_build = 1 ]; then
  build=${build:-$root/build/release-test}
else
  build=${build:-$root/build/release-dist}
fi
if [ -n "$secret_key" ]; then
  [ -f "$secret_key" ] && [ -r "$secret_key" ] || fail "the secret key $secret_key is missing or cannot be read"
fi
for tool in cmake ninja cpack makeself minisign python3 sha256sum; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

# --- The keys, checked before anything is built -------------------------------
# A minisign public-key file's second line is the base64 of "Ed", the 8-byte
# key id and the key; minisign prints the id as those bytes reversed, in hex.
key_id() {
  python3 - "$1" <<'PY'
import base64, binascii, sys
try:
    with open(sys.argv[1], encoding='ascii') as key_file:
        lines = key_file.read().splitlines()
    key = base64.b64decode(lines[1], validate=True)
except (OSError, IndexError, UnicodeDecodeError, binascii.Error):
    sys.exit(1)
if not lines[0].startswith('untrusted comment: ') or len(key) != 42 or key[:2] != b'Ed':
    sys.exit(1)
print(key[2:10][::-1].hex().upper())
PY
}
public_key_id() {
  [ -f "$1" ] && [ -r "$1" ] || fail "the $2 $1 is missing"
  key_id "$1" || fail "the $2 $1 is not a minisign public key file"
}
# A test build's keys are made when its folder is first configured.
if [ $test_build = 1 ] && { [ -z "$trusted_key" ] || [ -z "$secret_key" ]; } && [ ! -f "$build/test-update-key/update.pub" ]; then
  echo "release: configuring $build for its test update key"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVALDORA_TEST_BUILD=ON >/dev/null || fail "$build could not be configured"
fi
keys=$(mktemp -d)
trap 'rm -rf "$keys"' EXIT
if [ -z "$trusted_key" ]; then
  if [ $test_build = 1 ]; then
    trusted_key=$build/test-update-key/update.pub
  else
    configured=$(sed -n '/^set(VALDORA_UPDATE_PUBKEY$/{n;s/^ *"\([A-Za-z0-9+\/=]*\)".*$/\1/p;q}' "$root/CMakeLists.txt")
    printf '%s' "$configured" | base64 -d >"$keys/configured.pub" 2>/dev/null || fail "CMakeLists.txt holds no readable VALDORA_UPDATE_PUBKEY"
    trusted_key=$keys/configured.pub
    trusted_name="the key of CMakeLists.txt (VALDORA_UPDATE_PUBKEY)"
  fi
fi
trusted_name=${trusted_name:-$trusted_key}
trusted_id=$(public_key_id "$trusted_key" "trusted key")
[ -n "$public_key" ] || public_key=$trusted_key
new_id=$(public_key_id "$public_key" "public key")
[ -n "$secret_key" ] || secret_key=$build/test-update-key/update.key
[ -f "$secret_key" ] && [ -r "$secret_key" ] || fail "the secret key $secret_key is missing (give --secret-key)"
# The secret key's id is encrypted with the rest of a password-protected
# key, so a small file is signed with it and checked against the trusted key.
echo "release: checking that $secret_key is the secret key of $trusted_name ($trusted_id)"
echo "$version" >"$keys/probe"
minisign -S -s "$secret_key" -t "version:$version" -m "$keys/probe" -x "$keys/probe.minisig" >/dev/null \
  || fail "minisign could not sign with $secret_key (a wrong password?); nothing was built"
secret_id=$(sed -n 2p "$keys/probe.minisig" | base64 -d 2>/dev/null | python3 -c 'import sys; print(sys.stdin.buffer.read()[2:10][::-1].hex().upper())')
if [ "$secret_id" != "$trusted_id" ] || ! minisign -V -q -p "$trusted_key" -m "$keys/probe" -x "$keys/probe.minisig" >/dev/null 2>&1; then
  fail "the secret key $secret_key (key id $secret_id) is not the pair of the key the installed launchers trust, $trusted_name (key id $trusted_id): they would refuse this release. Sign with the secret key of the key the last release's program trusts (after a key change, give that key with --trusted-key); nothing was built"
fi

# --- The program at this version ----------------------------------------------
echo "release: building Valdora $version in $build"
configure=(-DCMAKE_BUILD_TYPE=Release -DVALDORA_VERSION="$version")
if [ $test_build = 1 ]; then
  configure+=(-DVALDORA_TEST_BUILD=ON)
  if [ "$new_id" != "$(key_id "$build/test-update-key/update.pub")" ]; then
    configure+=(-DVALDORA_TEST_UPDATE_PUBKEY="$(base64 -w0 "$public_key")")
  else
    configure+=(-UVALDORA_TEST_UPDATE_PUBKEY)
  fi
else
  configure+=(-DVALDORA_TEST_BUILD=OFF -DVALDORA_UPDATE_PUBKEY="$(base64 -w0 "$public_key")")
fi
# The program and its .deb (scripts/build-deb.sh is the one place that makes
# a .deb; this tool's settings come after its own and win), then the checker.
log=$(mktemp)
trap 'rm -rf "$log" "$keys"' EXIT
deb_path=$("$root/scripts/build-deb.sh" "$build" "${configure[@]}" 2>"$log") \
  || { tail -n 30 "$log" >&2; fail "the build or the Debian package failed (see above; the build folder is $build)"; }
grep -q "^CMake Warning" "$log" && sed -n '/^CMake Warning/,/^$/p' "$log" | sed 's/^/release: /' >&2
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target valdora_release_check >/dev/null || fail "the build failed (run: cmake --build $build --target valdora_release_check)"
identifier=$(sed -n 's/^VALDORA_APPLICATION_IDENTIFIER:INTERNAL=//p' "$build/CMakeCache.txt")
architecture=$(uname -m)

# --- The release files, in a folder of their own until they are checked -------
work=$(mktemp -d)
partial=$(mktemp -d "$output_parent/.$(basename "$output").partial-XXXXXX")
cleanup() { rm -rf "$work" "$partial" "$log" "$keys"; }
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

cmake --install "$build" --prefix "$work/tree" --strip >/dev/null 2>&1 || fail "the program could not be installed into $work/tree"
deb=$(basename "$deb_path")
cp "$deb_path" "$partial/$deb" || fail "the Debian package could not be copied into $partial"
run=Valdora-$version-linux-$architecture.run
"$root/tools/release/make-run.sh" --tree "$work/tree" --version "$version" --identifier "$identifier" --output "$partial/$run" \
  || fail "the installer could not be made"

echo "release: signing $deb and $run with $secret_key"
minisign -S -s "$secret_key" -t "version:$version" -m "$partial/$deb" "$partial/$run" \
  || fail "minisign could not sign (a wrong password?)"

RELEASE_VERSION=$version RELEASE_NOTES=$notes RELEASE_BASE=$base_url RELEASE_ARCH=$architecture RELEASE_ROLLOUT=$rollout \
  RELEASE_DEB=$deb RELEASE_RUN=$run RELEASE_FOLDER=$partial python3 - <<'PY' || fail "the manifest could not be written"
import base64, datetime, json, os
folder = os.environ['RELEASE_FOLDER']
def entry(name):
    with open(os.path.join(folder, name + '.minisig'), 'rb') as signature:
        return {'signature': base64.b64encode(signature.read()).decode(), 'url': os.environ['RELEASE_BASE'] + name}
arch = os.environ['RELEASE_ARCH']
manifest = {
    'notes': os.environ['RELEASE_NOTES'],
    'platforms': {
        f'linux-{arch}-deb': entry(os.environ['RELEASE_DEB']),
        f'linux-{arch}-run': entry(os.environ['RELEASE_RUN']),
    },
    'pub_date': datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ'),
    'version': os.environ['RELEASE_VERSION'],
}
if os.environ['RELEASE_ROLLOUT']:
    manifest['rollout'] = int(os.environ['RELEASE_ROLLOUT'])
with open(os.path.join(folder, 'latest.json'), 'w', encoding='utf-8') as out:
    json.dump(manifest, out, indent=2, sort_keys=True, ensure_ascii=False)
    out.write('\n')
PY
(cd "$partial" && find . -maxdepth 1 -type f ! -name SHA256SUMS ! -name latest.json -printf '%f\n' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS) \
  || fail "the sums could not be written"

# --- Read back as a launcher would ------------------------------------------------
(cd "$partial" && sha256sum --quiet -c SHA256SUMS) || fail "the files do not match their sums"
check=(--manifest "$partial/latest.json" --folder "$partial" --base-url "$base_url" --version "$version" --trusted-key "$trusted_key")
[ -z "$merge_manifest" ] || check+=(--merge "$merge_manifest")
if ! checked=$("$build/tools/release/valdora-release-check" "${check[@]}" deb run 2>&1); then
  case $checked in
    *"the signature was made with key"*) fail "the secret key does not match the public key the launcher trusts: ${checked#valdora-release-check: }" ;;
    *) fail "the release does not pass the launcher's own checks: ${checked#valdora-release-check: }" ;;
  esac
fi
echo "$checked" | sed 's/^/release: /'

chmod 755 "$partial" && mv -T "$partial" "$output" || fail "the release could not be moved to $output"
(cd "$output" && ls -l)
echo "release: done: Valdora $version in $output, signed with key $trusted_id"
[ -z "$rollout" ] || echo "release: $rollout% of the installations take it; publish latest.json again with a larger \"rollout\" to reach more"
if [ "$new_id" != "$trusted_id" ]; then
  echo "release: KEY CHANGE: launchers updated by this release will from then on only accept releases signed with key $new_id ($public_key)."
  echo "release: make the next release with --trusted-key $public_key and its secret key."
fi
