#!/usr/bin/env bash
# Builds the release .deb, checks it as Debian would (lintian, the hardening
# of the program), installs it on this machine with apt-get, and checks what
# a user gets: the package's fields, the desktop entry and metainfo
# (validated), the icons, the manual page, --help and --version, a binary
# free of the test build's authority and keys, and the installed program
# showing its launcher window under a private X display. Last, the package
# is built a second time from nothing and must be the same, byte for byte.
# Removes the package again at the end, whatever happens.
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

# Both builds of the package share one SOURCE_DATE_EPOCH, and each compiles
# everything itself: no compiler cache.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || fail "set SOURCE_DATE_EPOCH (no git history here)"
fi
export SOURCE_DATE_EPOCH
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
no_launcher=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)

# The release build, as scripts/start.sh makes it: public roots only.
build_start=$(date +%s)
deb=$(scripts/build-deb.sh build/release "${no_launcher[@]}")
echo "check-package: release build and package in $(( $(date +%s) - build_start )) s"
deb=${deb#"$root/"}
version=$(sed -n 's/^VALDORA_DEBIAN_VERSION:INTERNAL=//p' build/release/CMakeCache.txt)
identifier=$(sed -n 's/^VALDORA_APPLICATION_IDENTIFIER:INTERNAL=//p' build/release/CMakeCache.txt)
program=/usr/games/valdora

# The package's own fields.
fields=$(dpkg-deb --field "$deb" Package Version Section Maintainer Depends Recommends)
echo "$fields"
grep -qx "Version: $version" <<<"$fields" || fail "version"
grep -qx "Section: games" <<<"$fields" || fail "section"
grep -q '^Depends: .*libwebkit2gtk-4.1' <<<"$fields" || fail "Depends is not computed from the linked libraries"
# ICU's package name changes with each release of the system; the program
# takes whichever the web view brings.
grep -q '^Depends: .*libicu' <<<"$fields" && fail "Depends names a versioned ICU package"
grep -q '^Recommends: .*fonts-noto-color-emoji' <<<"$fields" || fail "no colour emoji font in Recommends"
grep -q '^Maintainer: .\+' <<<"$fields" || fail "no maintainer"

# Debian's own checker: no error and no warning. Everything it says is
# printed, explanations included.
lintian --info --display-info --pedantic --fail-on error,warning "$deb" || fail "lintian reports errors or warnings"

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
[ -x $program ] || fail "no $program"
[ "$(dpkg -S "$program")" = "valdora: $program" ] || fail "$program is not the package's"
[ ! -e /usr/bin/valdora ] || fail "a /usr/bin/valdora as well"

# Desktop integration files.
desktop_entry=/usr/share/applications/$identifier.desktop
metainfo=/usr/share/metainfo/$identifier.metainfo.xml
desktop-file-validate "$desktop_entry" || fail "desktop entry does not validate"
grep -qx "Exec=$program" "$desktop_entry" || fail "Exec is not $program"
grep -qx "StartupWMClass=$identifier" "$desktop_entry" || fail "StartupWMClass is not $identifier"
grep -qx "Icon=$identifier" "$desktop_entry" || fail "Icon is not $identifier"
for size in 32x32 128x128 256x256 512x512; do
  [ -f "/usr/share/icons/hicolor/$size/apps/$identifier.png" ] || fail "no $size icon"
done
# The metainfo passes the pedantic validation but for one hint: the
# identifier, made from the site's domain, holds a hyphen.
appstream=$(appstreamcli validate --no-net --pedantic "$metainfo") || { echo "$appstream"; fail "metainfo does not validate"; }
echo "$appstream"
hints=$(grep -E '^[EWIP]: ' <<<"$appstream" | grep -v "^I: $identifier:[0-9]*: cid-contains-hyphen " || true)
[ -z "$hints" ] || fail "metainfo: $hints"

# The manual page: found by man, rendered without a warning.
[ "$(man -w valdora)" = /usr/share/man/man6/valdora.6.gz ] || fail "man does not find valdora(6)"
scripts/check-manual-page.sh /usr/share/man/man6/valdora.6.gz || fail "the manual page renders with warnings"
# --help and --version, with no display.
src/app/tests/command_line_test.sh $program "$version" || fail "--help or --version"

# Every protection of the distribution's build flags. hardening-check knows
# the stack-clash probes only in the form GCC gives a variable-sized
# allocation, and this program has none; the probe loops of its large fixed
# frames (sub rsp,0x1000 then or [rsp],0 until the frame is reached) are
# looked for here instead.
hardening=$(hardening-check "$program") || { echo "$hardening"; fail "hardening-check"; }
echo "$hardening"
not_yes=$(sed 1d <<<"$hardening" | grep -v ': yes' || true)
if [ "$not_yes" = " Stack clash protection: unknown, no -fstack-clash-protection instructions found" ]; then
  probes=$(objdump -d -M intel --no-show-raw-insn "$program" | grep -A1 'sub    rsp,0x1000' | grep -c 'or     QWORD PTR \[rsp\],0x0' || true)
  [ "$probes" -gt 0 ] || fail "no stack-clash probes in $program"
  echo " (stack-clash probes in the disassembly: $probes)"
elif [ -n "$not_yes" ]; then
  fail "hardening: $not_yes"
fi

# No test authority and no test key in the installed program: the subject of
# any test authority, and the test build's own authority and minisign public
# keys, as text and as bytes.
grep -qa 'Valdora Test Authority' $program && fail "the binary names the test authority"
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
echo "checking $program against $(grep -c . "$needles") test authority and key fingerprints"
python3 - $program "$needles" <<'PY' || fail "the installed binary holds a test authority or test key"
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
# the desktop entry names and an icon, and its web processes load its web extension.
VALDORA_PROGRAM=$program VALDORA_IDENTIFIER=$identifier VALDORA_HOME=$workdir scripts/with-display.sh bash -c '
  set -u
  home=$VALDORA_HOME
  mkdir -p "$home"/{config,data,cache,runtime}; chmod 700 "$home/runtime"
  XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime \
    "$VALDORA_PROGRAM" --server=http://127.0.0.1:9 --update-url=https://127.0.0.1:9/download/latest.json >"$home/valdora.log" 2>&1 &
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
  # The web extension that stops refused navigations is where the program looks for it.
  guarded=
  for _ in $(seq 20); do
    for child in $(pgrep -P $pid); do grep -qs /valdora-navigation-guard.so "/proc/$child/maps" && guarded=$child; done
    [ -n "$guarded" ] && break
    sleep 0.5
  done
  [ -n "$guarded" ] || { echo "no web process loaded the navigation guard"; exit 1; }
  echo "installed valdora: launcher window $window, $class, navigation guard in web process $guarded"
' || fail "the installed program did not start as a player gets it (see above)"

# The package again, from nothing in another folder: the same bytes.
scripts/check-reproducible.sh "$deb"

echo "check-package: $deb is lintian-clean and hardened, installs, validates, holds no test authority or key, starts, and builds the same twice"
