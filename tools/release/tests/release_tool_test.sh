#!/bin/bash
# scripts/release.sh refuses what it cannot make a sound release from, with
# a message, before it builds anything, and writes nothing.
#   release_tool_test.sh RELEASE_SCRIPT
set -u
release=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo notes >"$work/notes"
touch "$work/secret.key"
mkdir "$work/published"
failures=0
# Each case: the expected message, then the arguments (a test build unless
# RELEASE_BUILD=1).
refuse() {
  local expected=$1 kind=--test-build; shift
  [ "${RELEASE_BUILD:-0}" = 0 ] || kind=
  output=$("$release" $kind --build-dir "$work/never-built" "$@" 2>&1)
  status=$?
  if [ $status = 1 ] && grep -qF -- "$expected" <<<"$output" && [ "$(ls -A "$work" | tr '\n' ' ')" = "notes published secret.key " ]; then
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
refuse "--public-key is for release builds" --version 0.1.4 "${ok[@]}" --public-key "$work/notes"
refuse "unknown argument --sign" --version 0.1.4 "${ok[@]}" --sign
# A release (not a test build) needs its changelog entry, in the package's form.
RELEASE_BUILD=1 refuse "packaging/changelog has no entry for 9.9.9: add it with dch" --version 9.9.9 "${ok[@]}"
RELEASE_BUILD=1 refuse "packaging/changelog has no entry for 9.9.9~rc.1.2: add it with dch" --version 9.9.9-rc.1-2 "${ok[@]}"
[ $failures = 0 ]
