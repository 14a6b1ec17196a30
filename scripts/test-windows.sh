#!/usr/bin/env bash
# Cross-builds the display-free layers for Windows (cmake/windows) with the
# libraries of scripts/windows/build-third-party.sh, and runs their unit tests
# under Wine in a fresh Wine prefix in a temporary folder, on a private display
# and without a network. Prints the wall time of each step.
#
# Only the test programs that build for Windows today are run (see
# `windows_tests` below); the others still need a web view or POSIX calls.
# Each runs once, all its cases in one Wine process: ctest in the build folder
# (with WINEPREFIX set) also works, but starts Wine once per case. Beside
# them, a program built on the WebView2 SDK checks that its loader, with no
# runtime under Wine, says so.
#
# Wine has no icu.dll, which Windows 10 (1903 and later) keeps in its system
# folder and the program looks for only there: the one cross-built from
# Debian's ICU source (scripts/windows/icu) goes into this run's Wine prefix.
#
# With --build-only it builds every program the tests run and stops:
# scripts/test.sh starts it so beside other stages, then runs this script for
# the tests, which finds nothing left to build.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
step() { echo "test-windows.sh: $1 ($((SECONDS - start)) s)" >&2; }

# The test programs run here, one Wine process each.
windows_tests=(assets_tests url_tests config_tests bridge_tests platform_win_tests)
# The update layer (manifest, signatures, the Windows hand-over).
windows_tests+=(update_win_tests)
# The game layer (link rules, the game window's commands, the window-state file).
windows_tests+=(game_win_tests)

sdk=$(scripts/windows/fetch-webview2-sdk.sh 2>/dev/null)
step "WebView2 SDK checked: $sdk"
prefix=$(scripts/windows/build-third-party.sh)
step "libraries ready: $prefix"

build=build/windows-tests
wine_prefix=$(mktemp -d)
cleanup() {
  WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null || true
  rm -rf "$wine_prefix"
}
trap cleanup EXIT
export WINEPREFIX=$wine_prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wineboot -i >/dev/null 2>&1
cp "$prefix/bin/icu.dll" "$wine_prefix/drive_c/windows/system32/icu.dll"
step "Wine prefix made"

# The build runs the asset packer, a Windows program too, under Wine.
cmake -S cmake/windows -B "$build" -G Ninja --toolchain "$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALDORA_WINDOWS_PREFIX="$prefix" -DVALDORA_WEBVIEW2_SDK="$sdk" >/dev/null
if [ "${1:-}" = --build-only ]; then
  # The default target is exactly the programs the steps below build and run.
  cmake --build "$build" -j "${VALDORA_JOBS:-2}"
  step "cross-built: every program the tests run"
  exit 0
fi
cmake --build "$build" -j "${VALDORA_JOBS:-2}" --target "${windows_tests[@]}" webview2_sdk_check
step "cross-built: ${windows_tests[*]} webview2_sdk_check"

# Cross-built programs need nothing but Windows' own DLLs: the libraries are
# linked in. A DLL not named here fails the run until it is known to be one of
# Windows' own.
windows_dlls='KERNEL32.dll|msvcrt.dll|ADVAPI32.dll|ole32.dll|SHELL32.dll|USER32.dll'
# Fails the run when FILE imports a DLL that ALLOWED (names joined by |) leaves out.
imports_only() {
  local file=$1 allowed=$2 others
  others=$(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | grep -Evix "$allowed" || true)
  if [ -n "$others" ]; then
    echo "test-windows.sh: $file needs DLLs Windows does not have:" $others >&2
    exit 1
  fi
}
for program in "${windows_tests[@]}" pack_assets single_instance_probe launch_probe webview2_sdk_check; do
  # The web view's loader is the one DLL that ships beside the program.
  allowed=$windows_dlls
  [ "$program" != webview2_sdk_check ] || allowed="$allowed|WebView2Loader.dll"
  imports_only "$(find "$build" -name "$program.exe" -print -quit)" "$allowed"
done
step "imports checked: Windows' own DLLs only"

offline=()
if scripts/offline.sh --check; then offline=(scripts/offline.sh); fi
"${offline[@]}" scripts/with-display.sh bash -c '
  build=$1
  shift
  failed=0
  for test; do
    echo "== $test.exe under Wine"
    scripts/windows/wine-run.sh "$(find "$build" -name "$test.exe" -print -quit)" --gtest_brief=1 || failed=1
  done
  # Wine has no web view runtime: the SDK'"'"'s loader must say so, not fail.
  echo "== webview2_sdk_check.exe under Wine"
  answer=$(scripts/windows/wine-run.sh "$(find "$build" -name webview2_sdk_check.exe -print -quit)") || failed=1
  echo "$answer"
  case $answer in "no runtime "*) ;; *) failed=1 ;; esac
  # Wine ends its own processes while their display is still there.
  wineserver -k 2>/dev/null || true
  exit $failed' run-tests "$build" "${windows_tests[@]}"
step "tests passed under Wine"

# --- Site layer: the WinHTTP exchange under Wine against native servers.
# TLS servers inside Wine would need OpenSSL cross-built; the servers the
# Linux tests use (site_test_servers) and the development site run as native
# programs of the Linux test build instead, on 127.0.0.1 of the same private
# network, with the certificates of the Windows build's own test authority.
# site_win_tests is the client; the servers stop when it ends.
site_native=build/test
if [ ! -f "$site_native/CMakeCache.txt" ]; then
  cmake -S . -B "$site_native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALDORA_TEST_BUILD=ON >/dev/null
fi
cmake --build "$site_native" -j "${VALDORA_JOBS:-2}" --target site_test_servers valdora_devsite
cmake --build "$build" -j "${VALDORA_JOBS:-2}" --target site_win_tests update_site_win_tests
site_file=$(find "$build" -name site_win_tests.exe -print -quit)
update_site_file=$(find "$build" -name update_site_win_tests.exe -print -quit)
for file in "$site_file" "$update_site_file"; do
  imports_only "$file" "$windows_dlls|WINHTTP.dll|CRYPT32.dll"
done
step "site: cross-built, imports checked (WINHTTP.dll and CRYPT32.dll are Windows' own)"
"${offline[@]}" scripts/with-display.sh bash -c '
  native=$1 pki=$2 program=$3 update_program=$4
  work=$(mktemp -d)
  "$native/src/site/site_test_servers" --pki="$pki" --list="$work/servers" &
  servers=$!
  "$native/tools/devsite/valdora-devsite" --https --port=8443 --cert="$pki/localhost.pem" --key="$pki/localhost.key" >/dev/null 2>"$work/devsite.log" &
  devsite=$!
  stop() { kill "$servers" "$devsite" 2>/dev/null || true; wait "$servers" "$devsite" 2>/dev/null || true; rm -rf "$work"; }
  trap stop EXIT
  for _ in $(seq 600); do
    [ -f "$work/servers" ] && (exec 3<>/dev/tcp/127.0.0.1/8443) 2>/dev/null && break
    sleep 0.1
  done
  # Wine'"'"'s WinHTTP takes http_proxy from the environment (Windows'"'"' own
  # does not), and the servers are on this machine.
  unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY
  echo "== site_win_tests.exe under Wine"
  failed=0
  VALDORA_SITE_SERVERS=$(winepath -w "$work/servers") VALDORA_DEVSITE=https://127.0.0.1:8443 \
    scripts/windows/wine-run.sh "$program" --gtest_brief=1 || failed=1
  # The update check and download; the site signs with its own build'"'"'s key.
  echo "== update_site_win_tests.exe under Wine"
  VALDORA_DEVSITE=https://127.0.0.1:8443 VALDORA_DEVSITE_UPDATE_KEY=$(winepath -w "$native/test-update-key/update.pub") \
    scripts/windows/wine-run.sh "$update_program" --gtest_brief=1 || failed=1
  wineserver -k 2>/dev/null || true
  exit $failed' run-site-tests "$site_native" "$PWD/$build/test-pki" "$site_file" "$update_site_file"
step "site: tests passed under Wine"
# --- end of the site layer

# ---------------------------------------------------------------------------
# The shell on WebView2 (src/platform/win) and the program's resources: built
# against the pinned SDK, its programs import Windows' own DLLs and the web
# view's loader (beside them) only. Its tests run under Wine, which has no web
# view runtime: what needs none, and the message a player without it gets.
# The program itself (valdora.exe) is started by the shell's runtime test too.
shell_programs=(shell_win_tests shell_probe valdora)
cmake --build "$build" -j "${VALDORA_JOBS:-2}" --target "${shell_programs[@]}"
step "cross-built: ${shell_programs[*]}"
for program in "${shell_programs[@]}"; do
  imports_only "$(find "$build" -name "$program.exe" -print -quit)" \
    "$windows_dlls|GDI32.dll|SHLWAPI.dll|VERSION.dll|WINHTTP.dll|CRYPT32.dll|WebView2Loader.dll"
done
step "imports checked: Windows' own DLLs and the web view's loader only"
"${offline[@]}" scripts/with-display.sh bash -c '
  echo "== shell_win_tests.exe under Wine"
  failed=0
  scripts/windows/wine-run.sh "$(find "$1" -name shell_win_tests.exe -print -quit)" --gtest_brief=1 || failed=1
  wineserver -k 2>/dev/null || true
  exit $failed' run-shell-tests "$build"
step "shell tests passed under Wine"

# --- The setup program (packaging/windows) and the updater's hand-over to it,
# in a fresh Wine prefix of its own, with test-only programs in place of the
# launcher (scripts/windows/test-installer.sh).
installer_programs=(argument_probe_0_1_3 argument_probe_0_1_4 hand_over_helper)
cmake --build "$build" -j "${VALDORA_JOBS:-2}" --target "${installer_programs[@]}"
for file in "$build"/src/update/win/probe-*/valdora.exe "$build"/src/update/win/hand_over_helper.exe; do
  imports_only "$file" "$windows_dlls"
done
step "cross-built: ${installer_programs[*]}"
"${offline[@]}" scripts/with-display.sh scripts/windows/test-installer.sh "$build" "$sdk"
step "setup program tested under Wine"
