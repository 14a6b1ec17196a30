#!/usr/bin/env bash
# Installs every system package the project needs to build, run and test.
# Idempotent: already-installed packages are left alone. Runs as root, or
# through sudo otherwise.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build pkg-config git ca-certificates
  # libraries of the program
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libsodium-dev libbrotli-dev zlib1g-dev
  # tests
  libgtest-dev libgmock-dev libcpp-httplib-dev minisign openssl curl
  xvfb xauth openbox dbus-x11 xdotool wmctrl x11-utils imagemagick
  # tests under Wayland: a headless compositor, screenshots, a virtual
  # keyboard, and the client library and protocol for activation tokens
  sway grim wtype libwayland-dev libwayland-bin wayland-protocols
  # tests for every player: what a screen reader sees (the accessibility bus and
  # AT-SPI's Python bindings), another program's window (GTK from Python), a
  # settings daemon that changes GTK's settings while a program runs, and the
  # locales' sources, from which a test makes the player's locale
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi gir1.2-gtk-3.0 xsettingsd locales
  # what a blind player hears: the Orca screen reader, and speech-dispatcher, which
  # Orca speaks through (its dummy voice into ALSA's null device: no sound card)
  orca speech-dispatcher
  # fuzzing: clang 15 brings libclang-common-15-dev, which holds the libFuzzer runtime
  clang-15
  # benchmarks
  python3
  # launcher page tests
  nodejs chromium fonts-dejavu-core
  # the page's art (tools/art): pyftsubset cuts the typeface to what the page sets
  fonttools
  # colour emoji: without it, emoji in the news that the icon set does not draw show as empty boxes
  fonts-noto-color-emoji
  # packaging: the .deb's dependencies and the distribution's build flags (dpkg-dev), the
  # desktop entry's and metainfo's checkers, Debian's package checker, hardening-check
  # (devscripts), man to render the manual page, and diffoscope's report when two builds
  # differ: diffoscope-minimal compares archives, gzip and (with binutils) ELF files, all a
  # .deb holds; the full diffoscope adds only recommended tools for other formats, which
  # --no-install-recommends leaves out anyway
  dpkg-dev file desktop-file-utils appstream lintian devscripts man-db diffoscope-minimal
  # releases: the per-user installer (scripts/release.sh, tools/release)
  makeself
  # the Windows build (scripts/windows/): the cross compiler whose -posix flavour has
  # std::thread and std::mutex, the installer builder (makensis, with the 64-bit stubs),
  # and Wine to run the cross-built tests (wine64 runs 64-bit programs, wine brings
  # /usr/bin/wine to start them); the autotools make libsodium's configure script, which
  # its Debian source does not ship
  g++-mingw-w64-x86-64-posix nsis wine wine64 autoconf automake libtool
  # ICU's own tools, for the data of the icu.dll the tests under Wine use (Wine has
  # none): the same ICU version as the source cross-built, so no native build of them
  icu-devtools
  # the releases on the next Debian release: fresh minimal roots of it
  # (scripts/check-on-debian.sh)
  debootstrap
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
# npm ships inside some nodejs builds; only Debian's own nodejs needs the separate package.
if ! command -v npm >/dev/null 2>&1 && ! printf '%s\n' "${missing[@]}" | grep -qx nodejs; then
  missing+=(npm)
elif printf '%s\n' "${missing[@]}" | grep -qx nodejs; then
  missing+=(npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The Windows build cross-builds the libraries Windows lacks from Debian's
# source packages, which apt fetches only with a deb-src entry.
"$(dirname "$0")/windows/enable-deb-src.sh"
