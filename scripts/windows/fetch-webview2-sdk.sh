#!/usr/bin/env bash
# Restores Microsoft's WebView2 SDK at the pinned version into the machine's
# cache for Windows builds, checks the files the Windows build uses against the
# SHA-256 sums kept beside this script, and prints the package's folder on
# standard output (what it found goes to standard error).
#
# The restore is a plain `dotnet restore` of a throw-away project that names
# only this package: the machine's dotnet already knows its package source, so
# none is written here. A package already in the cache is not fetched again,
# but it is always checked.
#
# Cache: $VALDORA_WINDOWS_CACHE, else $XDG_CACHE_HOME/valdora-windows, else
# ~/.cache/valdora-windows.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

version=1.0.3719.77
sums=$here/webview2-sdk-$version.sha256
cache=${VALDORA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/valdora-windows}
packages=$cache/nuget
package=$packages/microsoft.web.webview2/$version

[ -f "$sums" ] || { echo "fetch-webview2-sdk.sh: no sums for version $version ($sums)" >&2; exit 1; }

if [ ! -f "$package/.nupkg.metadata" ]; then
  command -v dotnet >/dev/null || { echo "fetch-webview2-sdk.sh: dotnet is not installed" >&2; exit 1; }
  # No usage reports, no first-run banner: the restore talks to the package
  # source and nothing else.
  export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # The project only carries the reference; any framework the installed SDK
  # targets will do, and its own major version always is one.
  framework="net$(dotnet --version | cut -d. -f1).0"
  cat >"$work/restore.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>$framework</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
PROJECT
  mkdir -p "$packages"
  echo "fetch-webview2-sdk.sh: restoring Microsoft.Web.WebView2 $version" >&2
  dotnet restore "$work/restore.csproj" --packages "$packages" --verbosity quiet >&2
fi

# Every file the build uses is listed in the sums; a changed or missing one
# stops here, before anything is compiled against it.
if ! (cd "$package" && sha256sum --check --quiet --strict "$sums") >&2; then
  echo "fetch-webview2-sdk.sh: the files in $package do not match $sums" >&2
  exit 1
fi

echo "fetch-webview2-sdk.sh: Microsoft.Web.WebView2 $version checked:" >&2
echo "  headers        $package/build/native/include" >&2
echo "  loader (DLL)   $package/build/native/x64/WebView2Loader.dll" >&2
echo "  static loader  $package/build/native/x64/WebView2LoaderStatic.lib" >&2
echo "$package"
