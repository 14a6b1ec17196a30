#!/bin/bash
# scripts/release.sh refuses what it cannot make a sound release from, with
# a message, before it builds anything, and writes nothing: among them a
# secret key that is not the pair of the key installed launchers trust.
#   release_tool_test.sh RELEASE_SCRIPT
set -u
release=$1
changelog_version=$(sed -n '1s/^valdora (\([^)~]*\)) .*/\1/p' "$(dirname "$release")/../packaging/changelog")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo notes >"$work/notes"
touch "$work/secret.key"
mkdir "$work/published" "$work/keys"
# Two key pairs without password, and one with.
for name in trusted other; do
  minisign -G -W -p "$work/keys/$name.pub" -s "$work/keys/$name.key" >/dev/null
done
printf 'right\nright\n' | minisign -G -p "$work/keys/locked.pub" -s "$work/keys/locked.key" >/dev/null 2>&1
# A key's id as minisign prints it.
id_of() { python3 -c 'import base64, sys; print(base64.b64decode(open(sys.argv[1]).read().split()[-1])[2:10][::-1].hex().upper())' "$1"; }
failures=0
# Each case: the expected message, then the arguments (a test build unless
# RELEASE_BUILD=1).
refuse() {
  local expected=$1 kind=--test-build; shift
  [ "${RELEASE_BUILD:-0}" = 0 ] || kind=
  output=$("$release" $kind --build-dir "$work/never-built" "$@" 2>&1)
  status=$?
  if [ $status = 1 ] && grep -qF -- "$expected" <<<"$output" && [ "$(ls -A "$work" | tr '\n' ' ')" = "keys notes published secret.key " ]; then
    echo "ok - refused: $expected"
  else
    echo "FAIL - $* (status $status): $output"; failures=$((failures + 1))
  fi
}
ok=(--notes-file "$work/notes" --secret-key "$work/secret.key" --base-url https://example.org/0.1.4/ --output "$work/release")
for version in v0.1.4 0.1 01.2.3 1.0.0- 1.0.0+ "0.1.4 " 1.0.0-rc..1; do
  refuse "\"$version\" is not a semantic version" --version "$version" "${ok[@]:0:6}" --output "$work/release"
done
refuse "--version is missing" "${ok[@]}"
refuse "the notes file $work/missing is missing" --version 0.1.4 --notes-file "$work/missing" "${ok[@]:2}"
refuse "the release notes are missing" --version 0.1.4 "${ok[@]:2}"
refuse "the secret key $work/missing.key is missing" --version 0.1.4 "${ok[@]:0:2}" --secret-key "$work/missing.key" "${ok[@]:4}"
refuse "must be an https:// address" --version 0.1.4 "${ok[@]:0:4}" --base-url http://example.org/ --output "$work/release"
refuse "$work/published already exists" --version 0.1.4 "${ok[@]:0:6}" --output "$work/published"
refuse "--rollout takes a whole number from 0 to 100" --version 0.1.4 "${ok[@]}" --rollout 101
refuse "--rollout takes a whole number from 0 to 100" --version 0.1.4 "${ok[@]}" --rollout 25%
refuse "the manifest to merge $work/missing.json is missing" --version 0.1.4 "${ok[@]}" --merge-manifest "$work/missing.json"
refuse "$work/notes is not an update manifest with platforms" --version 0.1.4 "${ok[@]}" --merge-manifest "$work/notes"
# The keys: each file must be a key, and the secret key the pair of the key
# the installed launchers trust, which a release changing the key still
# signs with.
keys=(--trusted-key "$work/keys/trusted.pub" --secret-key "$work/keys/trusted.key")
refuse "the trusted key $work/notes is not a minisign public key file" --version 0.1.4 "${ok[@]}" --trusted-key "$work/notes"
refuse "the public key $work/keys/trusted.key is not a minisign public key file" --version 0.1.4 "${ok[@]}" "${keys[@]}" --public-key "$work/keys/trusted.key"
refuse "the secret key $work/keys/other.key (key id $(id_of "$work/keys/other.pub")) is not the pair of the key the installed launchers trust, $work/keys/trusted.pub (key id $(id_of "$work/keys/trusted.pub"))" --version 0.1.4 "${ok[@]}" --trusted-key "$work/keys/trusted.pub" --secret-key "$work/keys/other.key"
refuse "is not the pair of the key the installed launchers trust, $work/keys/trusted.pub" --version 0.1.4 "${ok[@]}" --trusted-key "$work/keys/trusted.pub" --secret-key "$work/keys/other.key" --public-key "$work/keys/other.pub"
refuse "is not the pair of the key the installed launchers trust, $work/keys/locked.pub" --version 0.1.4 "${ok[@]}" --trusted-key "$work/keys/locked.pub" --secret-key "$work/keys/trusted.key" < <(printf 'right\n')
refuse "minisign could not sign with $work/keys/locked.key (a wrong password?)" --version 0.1.4 "${ok[@]}" --trusted-key "$work/keys/locked.pub" --secret-key "$work/keys/locked.key" < <(printf 'wrong\n')
refuse "unknown argument --sign" --version 0.1.4 "${ok[@]}" --sign
# A release (not a test build) needs its changelog entry, in the package's form.
RELEASE_BUILD=1 refuse "packaging/changelog has no entry for 9.9.9: add it with dch" --version 9.9.9 "${ok[@]}"
RELEASE_BUILD=1 refuse "packaging/changelog has no entry for 9.9.9~rc.1.2: add it with dch" --version 9.9.9-rc.1-2 "${ok[@]}"
# A release's launchers trust the key the repository configures unless told
# otherwise: a test key does not sign for them.
RELEASE_BUILD=1 refuse "is not the pair of the key the installed launchers trust" --version "$changelog_version" "${ok[@]:0:2}" --secret-key "$work/keys/trusted.key" "${ok[@]:4}"
[ $failures = 0 ]
