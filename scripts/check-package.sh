#!/usr/bin/env bash
# Builds the release .deb, installs it on this machine with apt-get, and checks
# what a user gets: the package's fields, the desktop entry and metainfo
# (validated), the icons, a binary free of the test build's authority and
# keys, and the installed /usr/bin/valdora showing its launcher window under a
# private X display. Removes the package again at the end, whatever happens.
# Needs root (CI runs it on a throw-away machine); scripts/test.sh calls it
# after the other tests, when the test build exists.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
fail() { echo "check-package: FAIL: $*" >&2; exit 1; }

if dpkg-query -W -f='${Status}' valdora 2>/dev/null | grep -q 'ok installed'; then
  fail "a valdora package is already installed here; remove it first (this check installs and removes its own)"
fi

# The release build, as scripts/start.sh makes it: public roots only.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVALDORA_TEST_BUILD=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target valdora
(cd build/release && cpack -G DEB -B "$root/build/release/package" >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
identifier=$(sed -n 's/^VALDORA_APPLICATION_IDENTIFIER:INTERNAL=//p' build/release/CMakeCache.txt)
deb=build/release/package/valdora_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no package $deb"

# The package's own fields.
fields=$(dpkg-deb --field "$deb" Package Version Maintainer Depends Recommends)
echo "$fields"
grep -qx "Version: $version" <<<"$fields" || fail "version"
grep -q '^Depends: .*libwebkit2gtk-4.1' <<<"$fields" || fail "Depends is not computed from the linked libraries"
grep -q '^Recommends: .*fonts-noto-color-emoji' <<<"$fields" || fail "no colour emoji font in Recommends"
grep -q '^Maintainer: .\+' <<<"$fields" || fail "no maintainer"

workdir=$(mktemp -d)
installed=0
cleanup() {
  status=$?
  if [ $installed = 1 ]; then
    DEBIAN_FRONTEND=noninteractive as_root apt-get remove --purge -y -qq valdora >/dev/null || status=1
  fi
  rm -rf "$workdir"
  exit $status
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
installed=1
as_root apt-get install -y -qq "./$deb" >/dev/null
[ "$(command -v valdora)" = /usr/bin/valdora ] || fail "valdora is not /usr/bin/valdora"

# Desktop integration files.
desktop_entry=/usr/share/applications/$identifier.desktop
metainfo=/usr/share/metainfo/$identifier.metainfo.xml
desktop-file-validate "$desktop_entry" || fail "desktop entry does not validate"
appstreamcli validate --no-net "$metainfo" || fail "metainfo does not validate"
grep -qx "StartupWMClass=$identifier" "$desktop_entry" || fail "StartupWMClass is not $identifier"
grep -qx "Icon=$identifier" "$desktop_entry" || fail "Icon is not $identifier"
for size in 32x32 128x128 256x256 512x512; do
  [ -f "/usr/share/icons/hicolor/$size/apps/$identifier.png" ] || fail "no $size icon"
done

# No test authority and no test key in the installed program: the subject of
# any test authority, and the test build's own authority and minisign public
# keys, as text and as bytes.
grep -qa 'Valdora Test Authority' /usr/bin/valdora && fail "the binary names the test authority"
needles=$workdir/needles
: >"$needles"
if [ -d build/test ]; then
  cmake --build build/test --target valdora_test_pki >/dev/null 2>&1 || true
  for pem in build/test/test-pki/*authority.pem; do
    [ -f "$pem" ] || continue
    sed '/-----/d' "$pem" | head -n1 >>"$needles"            # PEM text
    openssl x509 -in "$pem" -outform DER | base64 -w0 >>"$needles"; echo >>"$needles"   # DER, encoded below
  done
  # Minisign public keys made by the test build: the key line, the whole file
  # in base64 (the form the build setting takes) and the raw Ed25519 key.
  while IFS= read -r key; do
    sed -n 2p "$key" >>"$needles"
    base64 -w0 "$key" >>"$needles"; echo >>"$needles"
    sed -n 2p "$key" | base64 -d | tail -c 32 | base64 -w0 >>"$needles"; echo >>"$needles"
  done < <(grep -rlI --exclude-dir=package '^untrusted comment: minisign public key' build/test 2>/dev/null || true)
fi
echo "checking /usr/bin/valdora against $(grep -c . "$needles") test authority and key fingerprints"
python3 - /usr/bin/valdora "$needles" <<'PY' || fail "the installed binary holds a test authority or test key"
import base64, sys
binary = open(sys.argv[1], 'rb').read()
found = False
for n, line in enumerate(open(sys.argv[2]).read().split('\n')):
    if not line:
        continue
    for needle in {line.encode(), base64.b64decode(line + '=' * (-len(line) % 4))}:
        if len(needle) >= 24 and needle in binary:
            print(f'found fingerprint {n}: {line[:40]}...')
            found = True
sys.exit(1 if found else 0)
PY

# The installed program starts and shows its launcher window, with the class
# the desktop entry names and an icon.
VALDORA_IDENTIFIER=$identifier VALDORA_HOME=$workdir scripts/with-display.sh bash -c '
  set -u
  home=$VALDORA_HOME
  mkdir -p "$home"/{config,data,cache,runtime}; chmod 700 "$home/runtime"
  XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime \
    /usr/bin/valdora --server=http://127.0.0.1:9 --update-url=https://127.0.0.1:9/download/latest.json >"$home/valdora.log" 2>&1 &
  pid=$!
  trap "kill $pid 2>/dev/null; wait $pid 2>/dev/null" EXIT
  # Polled: a search can fail on a window that goes away while it looks.
  window=
  for _ in $(seq 60); do
    window=$(xdotool search --onlyvisible --pid $pid --name "^Valdora\$" 2>/dev/null | head -n1)
    [ -n "$window" ] && break
    sleep 0.5
  done
  if [ -z "$window" ]; then echo "no launcher window"; cat "$home/valdora.log"; exit 1; fi
  class=$(xprop -id "$window" WM_CLASS)
  [ "$class" = "WM_CLASS(STRING) = \"$VALDORA_IDENTIFIER\", \"$VALDORA_IDENTIFIER\"" ] || { echo "window class: $class"; exit 1; }
  xprop -id "$window" _NET_WM_ICON | grep -q "Icon (32 x 32)" || { echo "the window has no icon"; exit 1; }
  echo "installed valdora: launcher window $window, $class"
' || fail "the installed program did not show its launcher window"

echo "check-package: $deb installs, validates, holds no test authority or key, and starts"
