#!/bin/bash
# Makes the per-user installer, one self-extracting file (makeself), from an
# installed tree of the program (what `cmake --install --prefix TREE` lays
# out: the program under bin/ or games/, share/applications/<id>.desktop,
# the icons under share/icons/hicolor/).
#
#   tools/release/make-run.sh --tree DIR --version VERSION --identifier ID --output FILE
#
# The tree gains what the installed program and the installer need:
#   share/valdora/packaging-type   "run": the launcher reads the "run" entries
#   share/valdora/release.conf     product, version, identifier, program path
#   share/valdora/libraries        the program's libraries and their Debian packages
#   share/valdora/instance-lock.sh where a running launcher's lock is
#   bin/valdora-uninstall          the uninstall command
# makeself adds a SHA-256 checksum that the file checks before it unpacks
# (and no MD5 or CRC sum, nor a progress display: each would read the archive
# again, in many small steps). It unpacks into a folder that mktemp makes in
# $TMPDIR (or /tmp): makeself's own header names it from the process id (and
# $RANDOM, which /bin/sh may not have), so any user could take that name
# first and stop every installation.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

tree= version= identifier= output=
while [ $# -gt 0 ]; do
  case $1 in
    --tree) tree=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --identifier) identifier=$2; shift 2 ;;
    --output) output=$2; shift 2 ;;
    *) echo "make-run: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$tree" ] && [ -n "$version" ] && [ -n "$identifier" ] && [ -n "$output" ] \
  || { echo "usage: make-run.sh --tree DIR --version VERSION --identifier ID --output FILE" >&2; exit 2; }
command -v makeself >/dev/null || { echo "make-run: makeself is not installed (apt-get install makeself)" >&2; exit 1; }

program=
for candidate in bin/valdora games/valdora; do
  [ -f "$tree/$candidate" ] && [ -x "$tree/$candidate" ] && { program=$candidate; break; }
done
[ -n "$program" ] || { echo "make-run: no program bin/valdora or games/valdora in $tree" >&2; exit 1; }
[ -f "$tree/share/applications/$identifier.desktop" ] || { echo "make-run: no desktop entry share/applications/$identifier.desktop in $tree" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
payload=$work/payload
mkdir -p "$payload"
cp -R "$tree" "$payload/tree"
mkdir -p "$payload/tree/share/valdora" "$payload/tree/bin"
printf 'run\n' >"$payload/tree/share/valdora/packaging-type"
printf 'product=Valdora\nversion=%q\nidentifier=%q\nprogram=%q\n' "$version" "$identifier" "$program" >"$payload/tree/share/valdora/release.conf"
cp "$here/installer/instance-lock.sh" "$payload/tree/share/valdora/instance-lock.sh"
cp "$here/installer/uninstall.sh" "$payload/tree/bin/valdora-uninstall"
cp "$here/installer/install.sh" "$payload/install.sh"
cp "$here/installer/system-libraries.sh" "$payload/system-libraries.sh"
chmod 644 "$payload/tree/share/valdora/instance-lock.sh"
chmod 644 "$payload/system-libraries.sh"
chmod 755 "$payload/install.sh" "$payload/tree/bin/valdora-uninstall"

# The libraries the program links, each with the Debian package that has it
# on this machine ("-" when none does), so that the installer can name the
# package of a library that is missing.
package_of() {  # library path; the package's name, or nothing
  local real candidate owner
  real=$(readlink -f "$1")
  # With /lib merged into /usr/lib, the package may list either name.
  for candidate in "$1" "$real" "${real#/usr}"; do
    owner=$(dpkg -S "$candidate" 2>/dev/null) && { printf '%s\n' "${owner%%:*}"; return; }
  done
}
: >"$payload/tree/share/valdora/libraries"
if LC_ALL=C readelf -d "$tree/$program" >/dev/null 2>&1; then
  resolved=$(LC_ALL=C ldd "$tree/$program" 2>/dev/null || true)
  while read -r soname; do
    path=$(awk -v soname="$soname" '$1 == soname && $2 == "=>" && $3 ~ /^\// { print $3 }' <<<"$resolved")
    package=
    [ -z "$path" ] || package=$(package_of "$path")
    printf '%s %s\n' "$soname" "${package:--}"
  done < <(LC_ALL=C readelf -d "$tree/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p') \
    >"$payload/tree/share/valdora/libraries"
fi

# makeself's header, with its unpacking folder made by mktemp. The header is
# shell text that makeself expands; the line is replaced exactly, or the
# installer is not made.
header=$(sed -n 's/^HEADER=//p' "$(command -v makeself)" | head -n 1)
[ -f "$header" ] || { echo "make-run: makeself's header ($header) is not there" >&2; exit 1; }
predictable='tmpdir="\$TMPROOT/selfgz\$\$\$RANDOM"'
private='tmpdir=\`mktemp -d "\$TMPROOT/selfgz.XXXXXXXXXX"\`'
replaced=0 after=0
while IFS= read -r line; do
  trimmed=${line#"${line%%[![:space:]]*}"}
  if [ "$trimmed" = "$predictable" ]; then
    # An empty name (mktemp failed) makes the header's `mkdir -p` fail.
    printf '\t%s\n\tdashp="-p"\n' "$private"
    replaced=$((replaced + 1)) after=1
  elif [ $after = 1 ]; then
    [ "$trimmed" = 'dashp=""' ] || { echo "make-run: makeself's header $header is not the one expected" >&2; exit 1; }
    after=0
  else
    printf '%s\n' "$line"
  fi
done <"$header" >"$work/header.sh"
[ $replaced = 1 ] || { echo "make-run: makeself's header $header does not name its temporary folder as expected" >&2; exit 1; }

# Reproducible archive: fixed order, owners and times.
epoch=${SOURCE_DATE_EPOCH:-0}
(
  cd "$work"
  makeself --header "$work/header.sh" --sha256 --nomd5 --nocrc --noprogress --nox11 --tar-quietly --quiet \
    --packaging-date "$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S UTC')" \
    --tar-extra "--sort=name --owner=0 --group=0 --numeric-owner --mtime=@$epoch" \
    payload installer.run "Valdora $version" ./install.sh
)
mv "$work/installer.run" "$output.part"
chmod 755 "$output.part"
mv "$output.part" "$output"
