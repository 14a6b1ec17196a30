#!/usr/bin/env bash
# The test releases (0.1.3 and 0.1.4, made by the release_test_builds test
# into build/test/test-releases) on another Debian release, in fresh minimal
# roots made with debootstrap from the Debian archive this machine uses:
#
#  1. the .deb installs with apt-get, its dependencies from that release's
#     archive; `valdora --version` answers; the launcher window shows under
#     Xvfb; 0.1.4's .deb upgrades it; purging it leaves no file of it.
#  2. in another root, the .run refuses to install for a plain user, naming
#     the packages it needs; once those (and nothing else of the program's)
#     are installed, it installs; the release tests then run there as that
#     user: the installed launcher shows, Play opens the game window
#     against the development site, the launcher updates itself to 0.1.4,
#     and uninstalling leaves nothing.
#
#   scripts/check-on-debian.sh CODENAME      (bookworm, trixie, sid, ...)
#
# Needs root, debootstrap and the test build (build/test) with its test
# releases. The base root of each release is kept between runs under
# /var/cache/valdora-debian (with the packages downloaded into the roots),
# and made again when it is missing. Traffic: the archive and loopback only.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
codename=${1:-}
[[ $codename =~ ^[a-z]+$ ]] || { echo "usage: check-on-debian.sh CODENAME (bookworm, trixie, sid)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "check-on-debian: needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "check-on-debian: debootstrap is not installed (scripts/install-deps.sh)" >&2; exit 2; }
releases=$repo/build/test/test-releases
build=$repo/build/test
for file in v013/valdora_0.1.3_amd64.deb v014/valdora_0.1.4_amd64.deb v013/Valdora-0.1.3-linux-x86_64.run; do
  [ -f "$releases/$file" ] || { echo "check-on-debian: no $releases/$file: run the release_test_builds test first" >&2; exit 2; }
done
[ -x "$build/tests/desktop/release_tests" ] || { echo "check-on-debian: no release_tests in $build" >&2; exit 2; }

started=$SECONDS
step() { printf '\ncheck-on-debian %s [%d s]: %s\n' "$codename" $((SECONDS - started)) "$*"; }
fail() { echo "check-on-debian $codename: FAIL: $*" >&2; exit 1; }

# The archive this machine's apt uses: the first address of its sources, and
# the one that serves the security suite.
archive() {  # main | security
  local sources=/etc/apt/sources.list.d/debian.sources
  if [ -r "$sources" ]; then
    awk -v want="$1" '
      /^URIs:/ { uri = $2 }
      /^Suites:/ { security = ($0 ~ /-security/) }
      /^$/ { if (uri != "" && (want == "security") == security) { print uri; exit } uri = "" }
      END { if (uri != "" && (want == "security") == security) print uri }' "$sources" | head -n1
  elif [ -r /etc/apt/sources.list ]; then
    awk -v want="$1" '$1 == "deb" { security = ($3 ~ /-security/); if ((want == "security") == security) { print $2; exit } }' /etc/apt/sources.list
  fi
}
mirror=$(archive main)
security=$(archive security)
[ -n "$mirror" ] || fail "no Debian archive in this machine's apt sources"

cache=/var/cache/valdora-debian
mkdir -p "$cache/$codename-archives/partial"
base=$cache/$codename-minbase.tar

# The base root: debootstrap's minimal system with the release's sources.
make_base() {
  local work
  work=$(mktemp -d /var/tmp/valdora-debootstrap.XXXXXX)
  step "debootstrap --variant=minbase $codename from $mirror"
  if ! debootstrap --variant=minbase --cache-dir="$cache/$codename-archives" "$codename" "$work/root" "$mirror" >"$work/log" 2>&1; then
    tail -n 30 "$work/log" >&2
    rm -rf "$work"
    fail "debootstrap"
  fi
  {
    echo "deb $mirror $codename main"
    if [ "$codename" != sid ] && [ -n "$security" ]; then echo "deb $security $codename-security main"; fi
  } >"$work/root/etc/apt/sources.list"
  # The archive may be a snapshot past its Release files' dates (sid's).
  echo 'Acquire::Check-Valid-Until "false";' >"$work/root/etc/apt/apt.conf.d/99valdora-snapshot"
  # Nothing installed in a root starts a service.
  printf '#!/bin/sh\nexit 101\n' >"$work/root/usr/sbin/policy-rc.d"
  chmod 755 "$work/root/usr/sbin/policy-rc.d"
  tar -C "$work/root" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf "$work"
}
[ -s "$base" ] || make_base

# Fresh roots from the base, each with /proc, /sys, /dev, the machine's name
# resolution and the shared package download folder; all undone at the end.
roots=()
mounted=()
cleanup() {
  local status=$? i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -R -l "${mounted[i]}" 2>/dev/null || true; done
  for root in "${roots[@]}"; do
    # Only once nothing of the machine is mounted inside any more.
    if ! grep -q " $root/" /proc/self/mounts; then rm -rf --one-file-system "$root"; fi
  done
  printf 'check-on-debian %s: %s in %d s\n' "$codename" "$([ $status = 0 ] && echo passed || echo FAILED)" $((SECONDS - started))
  exit $status
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

new_root() {  # prints the root's path
  local root
  root=$(mktemp -d /var/tmp/valdora-$codename-root.XXXXXX)
  chmod 755 "$root"
  tar -C "$root" -xf "$base"
  # A root lives for one run: dpkg need not wait for each file to reach the disk.
  echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/valdora-unsafe-io"
  printf '%s\n' "$root"
}
mount_into() {  # root
  local root=$1
  mount -t proc proc "$root/proc"; mounted+=("$root/proc")
  mount --rbind /sys "$root/sys"; mount --make-rslave "$root/sys"; mounted+=("$root/sys")
  mount --rbind /dev "$root/dev"; mount --make-rslave "$root/dev"; mounted+=("$root/dev")
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"; mounted+=("$root/tmp")
  mount --bind "$cache/$codename-archives" "$root/var/cache/apt/archives"; mounted+=("$root/var/cache/apt/archives")
  cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
}
in_root() {  # root, command...
  local root=$1
  shift
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
apt_in() {  # root, apt-get arguments...
  local root=$1
  shift
  in_root "$root" apt-get -o Dpkg::Use-Pty=0 -qq "$@" >/dev/null
}

# The launcher window of a program in a root, under its own Xvfb.
window_shows() {  # root, user, program
  in_root "$1" su -s /bin/bash "$2" -c '
    set -u
    program=$1
    home=$(mktemp -d)
    mkdir -p "$home"/{config,data,cache,runtime}; chmod 700 "$home/runtime"
    Xvfb :71 -screen 0 1920x1080x24 -nolisten tcp >"$home/xvfb.log" 2>&1 &
    xvfb=$!
    trap "kill \$pid \$xvfb 2>/dev/null; wait 2>/dev/null; rm -rf \"$home\"" EXIT
    export DISPLAY=:71
    for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_STATE_HOME=$home/state XDG_RUNTIME_DIR=$home/runtime \
      "$program" --server=http://127.0.0.1:9 --update-url=https://127.0.0.1:9/download/latest.json >"$home/valdora.log" 2>&1 &
    pid=$!
    window=
    for _ in $(seq 120); do
      window=$(xdotool search --onlyvisible --pid $pid --name "^Valdora\$" 2>/dev/null | head -n1)
      [ -n "$window" ] && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.5
    done
    [ -n "$window" ] || { echo "no launcher window:"; cat "$home/valdora.log"; exit 1; }
    echo "launcher window $window"
  ' window_shows "$3"
}

# Every file of the root but the package system's own records, caches and logs.
files_of() {  # root
  (cd "$1" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp -o -path ./run \
    -o -path ./var/cache -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/log \) -prune -o -print | LC_ALL=C sort)
}

# --- 1. The .deb with apt ------------------------------------------------------
step "the .deb with apt"
deb_root=$(new_root); roots+=("$deb_root")
mount_into "$deb_root"
apt_in "$deb_root" update || fail "apt-get update in the $codename root"
# The tools of the check itself, first, so that what follows is the package's.
apt_in "$deb_root" install -y --no-install-recommends xvfb xauth xdotool x11-utils || fail "the check's tools"
before=$(files_of "$deb_root")
cp "$releases/v013/valdora_0.1.3_amd64.deb" "$releases/v014/valdora_0.1.4_amd64.deb" "$deb_root/tmp/"
in_root "$deb_root" apt-get -o Dpkg::Use-Pty=0 -qq install -y --no-install-recommends /tmp/valdora_0.1.3_amd64.deb >/dev/null \
  || fail "apt-get install ./valdora_0.1.3_amd64.deb"
echo "installed: $(in_root "$deb_root" dpkg-query -W -f='${Package} ${Version}' valdora)"
in_root "$deb_root" dpkg-query -W -f='${Depends}\n' valdora
version=$(in_root "$deb_root" /usr/games/valdora --version) || fail "valdora --version"
echo "valdora --version: $version"
grep -q '0\.1\.3' <<<"$version" || fail "--version does not say 0.1.3"
window_shows "$deb_root" root /usr/games/valdora || fail "the installed launcher shows no window"
files_013=$(in_root "$deb_root" dpkg -L valdora)
in_root "$deb_root" apt-get -o Dpkg::Use-Pty=0 -qq install -y --no-install-recommends /tmp/valdora_0.1.4_amd64.deb >/dev/null \
  || fail "the upgrade to 0.1.4"
[ "$(in_root "$deb_root" dpkg-query -W -f='${Version}' valdora)" = 0.1.4 ] || fail "0.1.4 is not installed after the upgrade"
in_root "$deb_root" /usr/games/valdora --version | grep -q '0\.1\.4' || fail "the upgraded --version"
files_014=$(in_root "$deb_root" dpkg -L valdora)
apt_in "$deb_root" purge -y valdora || fail "apt-get purge valdora"
# What the package brought is gone with it, and the root holds what it held
# before but the libraries apt installed for it (and their own files).
left=$(sort -u <<<"$files_013"$'\n'"$files_014" | while IFS= read -r path; do
  [ -n "$path" ] && [ -e "$deb_root$path" ] && [ ! -d "$deb_root$path" ] && printf '%s\n' "$path"; done || true)
[ -z "$left" ] || fail "files of the package left after purge: $left"
after=$(files_of "$deb_root")
gone=$(comm -23 <(printf '%s\n' "$before") <(printf '%s\n' "$after"))
[ -z "$gone" ] || fail "files that were there before are gone: $gone"
named=$(comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | grep -i valdora || true)
[ -z "$named" ] || fail "files named after the program left after purge: $named"
echo "0.1.3 installed, 0.1.4 over it, purged: nothing of the package left"

# --- 2. The .run for a plain user ------------------------------------------------
step "the .run for a plain user"
run_root=$(new_root); roots+=("$run_root")
mount_into "$run_root"
# The build tree at its own path: the release tests name their files by it.
mkdir -p "$run_root$repo"
mount --bind "$repo" "$run_root$repo"; mount -o remount,bind,ro "$run_root$repo"; mounted+=("$run_root$repo")
apt_in "$run_root" update || fail "apt-get update in the $codename root"
in_root "$run_root" useradd --create-home --shell /bin/bash player
as_player() { in_root "$run_root" su -s /bin/bash player -c "cd ~ && $1"; }
run_file=$releases/v013/Valdora-0.1.3-linux-x86_64.run
set +e
refusal=$(as_player "'$run_file' /P" 2>&1)
status=$?
set -e
printf '%s\n' "$refusal"
[ $status = 3 ] || fail "the .run on a system without the libraries: exit $status, not 3"
[ -z "$(as_player 'ls -A ~/.local 2>/dev/null')" ] || fail "the refused .run installed something"
command=$(sed -n 's/^  sudo apt install //p' <<<"$refusal")
[ -n "$command" ] || fail "the .run names no packages to install"
read -r -a named_packages <<<"$command"
apt_in "$run_root" install -y --no-install-recommends "${named_packages[@]}" || fail "apt-get install ${named_packages[*]}"
clean_home=$(as_player 'find ~ | LC_ALL=C sort')
as_player "'$run_file' /P" || fail "the .run after installing ${named_packages[*]}"
[ "$(as_player 'readlink ~/.local/share/valdora/current')" = 0.1.3 ] || fail "0.1.3 is not the current version"
as_player '~/.local/bin/valdora-uninstall --yes' >/dev/null || fail "valdora-uninstall"
[ "$(as_player 'find ~ | LC_ALL=C sort')" = "$clean_home" ] || fail "uninstalling left files in the player's home"
echo "installed for a plain user after installing ${named_packages[*]}; uninstalled without a trace"

# The release tests, as that user: their tools, and what the test programs
# (the harness and the development site) link.
apt_in "$run_root" install -y --no-install-recommends xvfb xauth openbox dbus dbus-x11 xdotool wmctrl x11-utils \
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi desktop-file-utils minisign procps \
  || fail "the release tests' tools"
missing=$(for program in "$build/tests/desktop/release_tests" "$build/tools/devsite/valdora-devsite"; do
  in_root "$run_root" ldd "$program" | sed -n 's/^[[:space:]]*\([^[:space:]]*\) => not found$/\1/p'; done | sort -u)
for library in $missing; do
  # Its package as this machine names it (apt takes the one package that
  # provides a renamed one: libssl3 is libssl3t64's on Debian 13); a library
  # the release has in no package (cpp-httplib's, whose name carries its
  # version) is copied from this machine: the root is thrown away.
  package=$(dpkg -S "*/$library" 2>/dev/null | head -n1 | cut -d: -f1)
  echo "the test programs need $library (here in ${package:-no package})"
  if [ -z "$package" ] || ! apt_in "$run_root" install -y --no-install-recommends "$package" 2>/dev/null; then
    file=$(ldd "$build/tools/devsite/valdora-devsite" "$build/tests/desktop/release_tests" | awk -v l="$library" '$1 == l && $3 ~ /^\// { print $3; exit }')
    [ -n "$file" ] || fail "no $library for the test programs"
    cp -L "$file" "$run_root/usr/local/lib/$library"
    in_root "$run_root" ldconfig
  fi
done

# The development site the tests start serves https with the test build's
# key, which only root may read here: the player's own copy, in the root.
pki=$build/release-test/test-pki
mkdir "$run_root/tmp/test-pki"
cp "$pki"/localhost.pem "$pki"/localhost.key "$run_root/tmp/test-pki/"
in_root "$run_root" chown -R player /tmp/test-pki
mount --bind "$run_root/tmp/test-pki" "$run_root$pki"; mounted+=("$run_root$pki")
step "the release tests in the $codename root"
as_player "'$repo/scripts/with-display.sh' '$build/tests/desktop/release_tests' \
  --gtest_filter='Release.InstallsFromTheRunFileAndUpdatesToTheNextRelease:Release.InstallAndUninstallLeaveNothingBehind'" \
  || fail "the release tests"
step "done"
