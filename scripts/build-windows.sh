#!/usr/bin/env bash
# Cross-builds the Windows program with Debian's mingw-w64 into build/windows/:
# valdora.exe (a GUI program with its manifest, icon and version resource)
# and, beside it, the web view's loader WebView2Loader.dll from the pinned
# SDK. The libraries Windows lacks are linked in (scripts/windows/
# build-third-party.sh builds them once per machine), so the program needs
# only Windows' own DLLs and the loader; anything else fails the build.
#
# This is the program's build, not the tests' (scripts/test-windows.sh): the
# update key is the top-level CMakeLists.txt's and no test authority is
# trusted. The build tree is build/windows-program; build/windows holds only
# the two files the setup program installs.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

sdk=$(scripts/windows/fetch-webview2-sdk.sh 2>/dev/null)
prefix=$(scripts/windows/build-third-party.sh)
tree=build/windows-program
out=build/windows

# The asset packer runs under Wine while building, in a Wine prefix of its own.
cmake -S cmake/windows -B "$tree" -G Ninja --toolchain "$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVALDORA_TEST_BUILD=OFF -DVALDORA_WINDOWS_PREFIX="$prefix" -DVALDORA_WEBVIEW2_SDK="$sdk" >/dev/null
cmake --build "$tree" -j "${VALDORA_JOBS:-2}" --target valdora

# Windows' own DLLs, and the loader that ships beside the program.
allowed='KERNEL32.dll|msvcrt.dll|ADVAPI32.dll|ole32.dll|SHELL32.dll|USER32.dll|GDI32.dll|SHLWAPI.dll|WINHTTP.dll|CRYPT32.dll|WebView2Loader.dll'
headers=$(x86_64-w64-mingw32-objdump -p "$tree/valdora.exe")
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
others=$(grep -Evix "$allowed" <<<"$imports" || true)
if [ -n "$others" ]; then
  echo "build-windows.sh: valdora.exe needs DLLs Windows does not have:" $others >&2
  exit 1
fi
if ! grep -q 'Subsystem.*Windows GUI' <<<"$headers"; then
  echo "build-windows.sh: valdora.exe is not a GUI program" >&2
  exit 1
fi

mkdir -p "$out"
x86_64-w64-mingw32-strip -o "$out/valdora.exe" "$tree/valdora.exe"
cp "$tree/WebView2Loader.dll" "$out/WebView2Loader.dll"
echo "build-windows.sh: $out/valdora.exe ($(stat -c %s "$out/valdora.exe") bytes) and WebView2Loader.dll;" \
  "imports:" $imports "($((SECONDS - start)) s)" >&2
