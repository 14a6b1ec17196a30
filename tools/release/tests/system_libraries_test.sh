#!/bin/bash
# The installer's library check (installer/system-libraries.sh): which
# system it is on, which libraries are missing, and the command it gives the
# player to install them.
#
#   system_libraries_test.sh SYSTEM_LIBRARIES_SH
set -u
. "$1"

failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expect() {  # description, expected, actual
  if [ "$2" = "$3" ]; then echo "ok - $1"; else printf 'FAIL - %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"; failures=$((failures + 1)); fi
}

# --- The system, from os-release: os-release lines | expected manager ---------
while IFS='|' read -r lines expected; do
  printf '%b\n' "$lines" >"$work/os-release"
  expect "package manager of: $lines" "$expected" "$(valdora_package_manager "$work/os-release")"
done <<'CASES'
ID=debian\nVERSION_CODENAME=trixie|apt
NAME="Ubuntu"\nID=ubuntu\nID_LIKE=debian|apt
ID=linuxmint\nID_LIKE="ubuntu debian"|apt
ID="fedora"|dnf
ID="rocky"\nID_LIKE="rhel centos fedora"|dnf
ID=arch|pacman
ID=endeavouros\nID_LIKE=arch|pacman
ID="opensuse-tumbleweed"\nID_LIKE="opensuse suse"|zypper
ID_LIKE=debian\nID=fedora|dnf
ID=nixos|
ID=$(touch /tmp/valdora-os-release-ran)\nID_LIKE=`touch /tmp/valdora-os-release-ran`|
CASES
expect "os-release is read, not run" "absent" "$([ -e /tmp/valdora-os-release-ran ] && echo present || echo absent)"
expect "no os-release: no manager" "" "$(valdora_package_manager "$work/none")"

# --- What the player is told: manager | missing libraries | expected advice ---
printf 'libsodium.so.23 libsodium23\nlibvaldora-unknown.so.1 -\nlibgtk-3.so.0 libgtk-3-0\n' >"$work/libraries"
while IFS='|' read -r manager libraries expected; do
  read -r -a missing <<<"$libraries"
  expect "advice on $manager for $libraries" "$expected" "$(valdora_install_advice "$manager" "$work/libraries" "${missing[@]}" | tail -n1)"
done <<'CASES'
apt|libcurl.so.4 libssl.so.3 libcrypto.so.3 libsodium.so.23 libgtk-3.so.0|  sudo apt install libcurl4 libssl3 libsodium23 libgtk-3-0
apt|libvaldora-unknown.so.1|Install the packages of your system that hold them.
dnf|libsodium.so.23 libicuuc.so.*|  sudo dnf install 'libsodium.so.23()(64bit)' libicu
zypper|libcurl.so.4 libssl.so.3|  sudo zypper install 'libcurl.so.4()(64bit)' 'libssl.so.3()(64bit)'
pacman|libwebkit2gtk-4.1.so.0 libjavascriptcoregtk-4.1.so.0 libcurl.so.4 libssl.so.3 libcrypto.so.3 libicuuc.so.*|  sudo pacman -S --needed webkit2gtk-4.1 curl openssl icu
|libcurl.so.4|Install the packages of your system that hold them.
CASES
# The ICU package's name carries the version this system's archive has.
icu_advice=$(valdora_install_advice apt "$work/libraries" 'libicuuc.so.*' | tail -n1)
expect "advice on apt for ICU names a versioned package ($icu_advice)" yes "$(grep -qE '^  sudo apt install libicu[0-9]+$' <<<"$icu_advice" && echo yes)"

# --- Missing libraries: what the linker finds here | expected missing ---------
# The program itself links only what every system has.
while IFS="|" read -r fixture expected; do
  valdora_available_libraries() { tr " " "\n" <<<"$fixture"; }
  expect "missing with: $fixture" "$expected" "$(valdora_missing_libraries /bin/true | tr '\n' ' ')"
done <<'CASES'
libc.so.6 libcurl.so.4 libssl.so.3 libcrypto.so.3 libicuuc.so.76|
libcurl.so.4 libssl.so.3 libcrypto.so.3 libicuuc.so.72 libicuuc.so.76|
libc.so.6 libssl.so.3 libcrypto.so.3 libicuuc.so.74|libcurl.so.4 
libcurl.so.4 libssl.so.3 libcrypto.so.3 libicuuc.so libicui18n.so.76 libicuuc.so.x|libicuuc.so.* 
libcurl.so.3 libssl.so.1.1 libicuuc.so.76|libcurl.so.4 libssl.so.3 libcrypto.so.3 
CASES
unset -f valdora_available_libraries
. "$1"

# The real search: the linker's cache and LD_LIBRARY_PATH's folders.
mkdir "$work/lib"
: >"$work/lib/libvaldora-test-only.so.1"
found=$(LD_LIBRARY_PATH="$work/lib" valdora_available_libraries)
expect "the C library is found" yes "$(grep -qx 'libc.so.6' <<<"$found" && echo yes)"
expect "a library in LD_LIBRARY_PATH is found" yes "$(grep -qx 'libvaldora-test-only.so.1' <<<"$found" && echo yes)"

[ $failures = 0 ] || { echo "$failures check(s) failed"; exit 1; }
