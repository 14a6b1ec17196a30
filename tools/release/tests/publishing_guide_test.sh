#!/bin/bash
# Follows docs/publishing.md as an operator would: every `sh` block, in the
# order of the page, as it is written, in a throw-away copy of the repository
# (the working tree's tracked files, committed anew) with a throw-away home
# folder. Only what needs the real site stands in: the key's password is
# typed by a stand-in, and `curl` and `rsync` to the site's address read and
# write a local folder instead. Then it checks what the guide says happened.
#
#   publishing_guide_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL - $*" >&2; exit 1; }

export HOME=$work/home
mkdir -p "$HOME" "$work/site/download" "$work/repo"
(cd "$source_dir" && git ls-files -z | xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$work/repo"
export GIT_AUTHOR_NAME=Operator GIT_AUTHOR_EMAIL=operator@valdora-online.game
export GIT_COMMITTER_NAME=Operator GIT_COMMITTER_EMAIL=operator@valdora-online.game
(cd "$work/repo" && git init -q && git add -A && git commit -q -m "The release's commit")

# The operator types the key's password whenever minisign asks (twice when
# a key is made). Release tools are bash scripts: the stand-in reaches them.
minisign() { printf 'a long password\na long password\n' | command minisign "$@"; }
export -f minisign
# The site: https://valdora-online.game/ and www@valdora-online.game: are
# the folder $work/site.
site=$work/site
export site
curl() {
  local url=${*: -1}
  [[ $url == https://valdora-online.game/* ]] || { echo "curl stand-in: $url is not the site" >&2; return 1; }
  cp "$site/${url#https://valdora-online.game/}" .
}
rsync() {
  local exclude= arguments=()
  while [ $# -gt 0 ]; do
    case $1 in
      -a) shift ;;
      --exclude) exclude=$2; shift 2 ;;
      *) arguments+=("${1/#www@valdora-online.game:/$site/}"); shift ;;
    esac
  done
  local from=${arguments[0]} to=${arguments[1]}
  if [ -d "$from" ]; then
    mkdir -p "$to"
    find "$from" -maxdepth 1 -type f ! -name "${exclude:-/}" -exec cp -p {} "$to" \;
  else
    cp -p "$from" "$to"
  fi
}

awk '/^ *```sh$/ { block = 1; next } block && /^ *```$/ { block = 0; print ""; next } block { sub(/^   /, ""); print }' \
  "$source_dir/docs/publishing.md" >"$work/guide.sh"
[ "$(grep -c 'scripts/release.sh' "$work/guide.sh")" = 2 ] || fail "the guide's release commands were not found"
cd "$work/repo"
set -x
source "$work/guide.sh" 2>&1 | tee "$work/guide.log"
set +x
[ "${PIPESTATUS[0]}" = 0 ] || fail "a command of the guide failed"

# What the guide says happened.
grep -q "^Valdora-0.1.4-linux-x86_64.run: OK$" "$work/guide.log" \
  || fail "the downloaded file was not checked against SHA256SUMS"
for file in SHA256SUMS Valdora-0.1.4-linux-x86_64.run Valdora-0.1.4-linux-x86_64.run.minisig valdora_0.1.4_amd64.deb; do
  [ -f "$site/download/0.1.4/$file" ] || fail "$file was not uploaded"
done
[ ! -e "$site/download/0.1.4/latest.json" ] || fail "the manifest was uploaded with the files"
python3 - "$site/download/latest.json" <<'PY' || fail "the published manifest is not 0.1.4 at 50%"
import json, sys
manifest = json.load(open(sys.argv[1]))
assert manifest['version'] == '0.1.4' and manifest['rollout'] == 50, manifest
PY
new_id=$(python3 -c 'import base64, sys; print(base64.b64decode(open(sys.argv[1]).read().split()[-1])[2:10][::-1].hex().upper())' "$HOME/keys/valdora-update-2.pub")
grep -q "^release: KEY CHANGE: launchers updated by this release will from then on only accept releases signed with key $new_id " "$work/guide.log" \
  || fail "the key change was not announced"
minisign -V -q -p "$HOME/keys/valdora-update.pub" -m release-0.1.5/Valdora-0.1.5-linux-x86_64.run \
  || fail "the key-change release is not signed with the old key"
grep -q "$(base64 -w0 "$HOME/keys/valdora-update-2.pub")" CMakeLists.txt || fail "CMakeLists.txt does not hold the new key"
[ -z "$(git status --porcelain --untracked-files=no)" ] || fail "the guide left changes uncommitted"
echo "ok - the guide works as written"
