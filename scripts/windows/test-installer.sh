#!/usr/bin/env bash
# The setup program (packaging/windows/valdora.nsi) under Wine, in a fresh
# Wine prefix of its own: 0.1.3 installed quietly, then the updater's
# hand-over to 0.1.4 (passive, in place, restarting the launcher with its
# arguments), then the uninstaller. The payload is a test-only program in
# place of the launcher that records its version and arguments in the
# player's roaming data folder (src/update/tests/win/argument_probe.cpp).
#
#   scripts/windows/test-installer.sh <cross-build folder> <WebView2 SDK folder>
#
# Needs a display (scripts/with-display.sh) and the programs of the
# cross-build: argument_probe_0_1_3, argument_probe_0_1_4, hand_over_helper.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "$1")
sdk=$2
identifier=$(sed -n 's/.*application_identifier = "\(.*\)";/\1/p' "$(find "$build" -path '*config/config.h' -print -quit)")
[ -n "$identifier" ] || { echo "test-installer.sh: the application identifier is not known" >&2; exit 1; }

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
# Wine reads the arguments it is given in the locale's character set.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# No Mono or Gecko prompts; no menu entries written into the host's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "test-installer.sh: FAILED: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else fail "$what"; fi; }
# Pairs of files, each the same as its partner.
same_files() { while [ $# -gt 0 ]; do cmp -s "$1" "$2" || return 1; shift 2; done; }

# Two releases: the same files but for the program's version.
for version in 0.1.3 0.1.4; do
  payload=$work/payload-$version
  mkdir -p "$payload"
  cp "$build/src/update/win/probe-$version/valdora.exe" "$payload/valdora.exe"
  cp "$sdk/build/native/x64/WebView2Loader.dll" "$payload/"
  # Each release's loader differs too (bytes after the image, which Windows ignores).
  printf 'test payload %s' "$version" >>"$payload/WebView2Loader.dll"
  makensis -V2 -DVERSION=$version -DPAYLOAD="$payload" -DOUTFILE="$work/Valdora-$version-windows-x86_64-setup.exe" "$PWD/packaging/windows/valdora.nsi" >/dev/null
done

wineboot -i >/dev/null 2>&1
wineserver -w
windows_folder() { realpath -m "$(winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null)"; }
local_data=$(windows_folder LOCALAPPDATA)
roaming=$(windows_folder APPDATA)
user_folder=$(windows_folder USERPROFILE)
install=$local_data/Programs/Valdora
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Valdora'
record=$roaming/$identifier/probe-record.txt
shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/Valdora.lnk"
registry_value() { wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"; }
# Everything on drive C and every registry key outside the player's own.
snapshot() {
  wineserver -w
  (cd "$WINEPREFIX/drive_c" && find . | sort)
  sed -n 's/^\(\[[^]]*\]\).*/\1/p' "$WINEPREFIX/system.reg" | sort
}
# The last block the probe recorded, once it has recorded $1 starts in all
# (within a deadline).
last_block() {
  local deadline=$((SECONDS + 120)) text=""
  while [ $SECONDS -lt "$deadline" ]; do
    if [ -f "$record" ] && [ "$(grep -cx end "$record")" -ge "$1" ] && [ "$(tail -n 1 "$record")" = end ]; then
      text=$(awk '/^version=/ { block = "" } { block = block $0 "\n" } END { printf "%s", block }' "$record")
      break
    fi
    sleep 0.2
  done
  printf '%s' "$text"
}
before=$(snapshot)

echo "== 0.1.3, quiet"
wine "$work/Valdora-0.1.3-windows-x86_64-setup.exe" /S
wineserver -w
check "the program, its loader and the uninstaller are in the per-user programs folder" \
  test -f "$install/valdora.exe" -a -f "$install/WebView2Loader.dll" -a -f "$install/uninstall.exe"
check "the installed program is 0.1.3's" cmp -s "$install/valdora.exe" "$work/payload-0.1.3/valdora.exe"
check "the Start-menu entry" test -f "$shortcut"
check "the uninstall key is the player's, with the version" test "$(registry_value DisplayVersion)" = 0.1.3
check "the uninstall key names the folder" test "$(realpath -m "$(winepath -u "$(registry_value InstallLocation)")")" = "$install"

# The player uses it: the program writes its data; the web view keeps its own.
wine "$install/valdora.exe" --first-start
check "0.1.3 runs and writes the player's data" test "$(last_block 1)" = $'version=0.1.3\narg=--first-start\nend'
mkdir -p "$local_data/$identifier/EBWebView"
echo "the web view's data" >"$local_data/$identifier/EBWebView/Local State"

echo "== the updater's hand-over to 0.1.4: /P /UPDATE /R /ARGS ..."
arguments=("--server=https://127.0.0.1:8443/" "two words" "ü 𝄞" 'quote"and\' "/S" '/D=C:\elsewhere' "/ARGS" "")
wine "$build/src/update/win/hand_over_helper.exe" "$work/Valdora-0.1.4-windows-x86_64-setup.exe" 0.1.4 "${arguments[@]}"
expected="version=0.1.4"$'\n'
for argument in "${arguments[@]}"; do expected+="arg=$argument"$'\n'; done
expected+=end
block=$(last_block 2)
wineserver -w
check "0.1.4 was started with every argument as the launcher had it" test "$block" = "$expected"
[ "$block" = "$expected" ] || diff <(printf '%s' "$expected") <(printf '%s' "$block") >&2 || true
check "0.1.4 replaced 0.1.3 in place" \
  same_files "$install/valdora.exe" "$work/payload-0.1.4/valdora.exe" "$install/WebView2Loader.dll" "$work/payload-0.1.4/WebView2Loader.dll"
check "the uninstall key has 0.1.4" test "$(registry_value DisplayVersion)" = 0.1.4
check "nothing of the switch is left in the folder" \
  test "$(cd "$install" && ls -A | sort | tr '\n' ' ')" = "WebView2Loader.dll uninstall.exe valdora.exe "
check "the player's data is kept" grep -qx "version=0.1.3" "$record"
check "the web view's data is kept" test -f "$local_data/$identifier/EBWebView/Local State"
check "no installation at the launcher's own /D= argument" test ! -e "$WINEPREFIX/drive_c/elsewhere"

echo "== an update that cannot unpack its files: quiet, /UPDATE /R"
# A file the setup program did not make, where it unpacks: it must stay, and
# the installed 0.1.4 must stay and start again.
echo "not the setup program's" >"$install/.staging"
wine "$work/Valdora-0.1.3-windows-x86_64-setup.exe" /S /UPDATE /R /ARGS --after-failure || true
block=$(last_block 3)
wineserver -w
check "the installed 0.1.4 is kept" cmp -s "$install/valdora.exe" "$work/payload-0.1.4/valdora.exe"
check "the installed 0.1.4 starts again with the arguments" test "$block" = $'version=0.1.4\narg=--after-failure\nend'
check "the file it did not make is kept" test "$(cat "$install/.staging")" = "not the setup program's"
check "the uninstall key still has 0.1.4" test "$(registry_value DisplayVersion)" = 0.1.4
rm "$install/.staging"

echo "== an update that cannot replace the program: the loader it already replaced is put back"
mkdir "$install/valdora.exe.old"
echo "not the setup program's" >"$install/valdora.exe.old/file"
wine "$work/Valdora-0.1.3-windows-x86_64-setup.exe" /S /UPDATE /R /ARGS --after-swap-failure || true
block=$(last_block 4)
wineserver -w
check "the installed 0.1.4 program and loader are kept" \
  same_files "$install/valdora.exe" "$work/payload-0.1.4/valdora.exe" "$install/WebView2Loader.dll" "$work/payload-0.1.4/WebView2Loader.dll"
check "the installed 0.1.4 starts again with the arguments" test "$block" = $'version=0.1.4\narg=--after-swap-failure\nend'
check "the folder it did not make is kept, and nothing of the switch is left" \
  test "$(cd "$install" && ls -A | sort | tr '\n' ' ')" = "WebView2Loader.dll uninstall.exe valdora.exe valdora.exe.old "
rm -r "$install/valdora.exe.old"

echo "== uninstall"
wine "$install/uninstall.exe" /S
wineserver -w
check "the program's folder is gone" test ! -e "$install"
check "the Start-menu entry is gone" test ! -e "$shortcut"
check "the uninstall key is gone" test -z "$(registry_value DisplayName)"
check "the player's data stays" test -f "$record" -a -f "$local_data/$identifier/EBWebView/Local State"

# What is left: the player's data; the download folder the setup program ran
# from (the next launcher's updater removes it); the per-user programs folder
# itself, which Windows keeps for every program; and the uninstaller's copy
# of itself in the player's temporary folder (it cannot delete itself while
# it runs). Nothing outside the player's own folders, nothing in the
# machine's registry.
after=$(snapshot)
added=$(comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after"))
user_relative=./${user_folder#"$WINEPREFIX/drive_c/"}
outside=$(printf '%s\n' "$added" | grep -v "^$user_relative/" | grep -v '^$' || true)
check "nothing was added outside the player's folder" test -z "$outside"
[ -z "$outside" ] || printf '  %s\n' $outside >&2
left=$(printf '%s\n' "$added" | grep "^$user_relative/" |
  grep -Ev "^$user_relative/AppData/(Roaming|Local)/$identifier(/|\$)|^$user_relative/AppData/Local/valdora-update-[A-Za-z0-9]{6}(/|\$)" |
  grep -Ev "^$user_relative/AppData/Local/Programs\$|^$user_relative/Temp/~nsu[0-9]*\.tmp(/|\$)" || true)
check "only the player's data is left in the player's folder" test -z "$left"
[ -z "$left" ] || printf '  %s\n' $left >&2

if [ "$failures" -ne 0 ]; then
  echo "test-installer.sh: $failures check(s) failed" >&2
  exit 1
fi
echo "test-installer.sh: all checks passed"
