#!/usr/bin/env bash
# Lets apt fetch Debian's source packages, from which the Windows build
# cross-builds the libraries Windows lacks: adds a deb-src entry beside every
# deb entry the machine already has (same address, same suites, same keys) and
# updates the package lists. Does nothing when a source index is configured.
# Runs as root, or through sudo otherwise.
set -euo pipefail

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if [ -n "$(apt-get indextargets --no-release-info 'Created-By: Sources' 2>/dev/null)" ]; then
  exit 0
fi

entries=$(mktemp)
trap 'rm -f "$entries"' EXIT
# deb822 files: each stanza that lists deb is copied with deb-src instead.
for file in /etc/apt/sources.list.d/*.sources; do
  [ -e "$file" ] || continue
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       {
         n = split($0, lines, "\n"); out = ""; is_deb = 0
         for (i = 1; i <= n; i++) {
           line = lines[i]
           if (line ~ /^Types:/ && (" " substr(line, 7) " ") ~ /[ \t]deb[ \t]/) { line = "Types: deb-src"; is_deb = 1 }
           out = out line "\n"
         }
         if (is_deb) { sub(/\n$/, "", out); print out }
       }' "$file" >>"$entries"
done
# One-line files: each deb line is repeated as deb-src.
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -e "$file" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >>"$entries.list"
done

if [ -s "$entries" ]; then
  as_root install -m 644 "$entries" /etc/apt/sources.list.d/valdora-deb-src.sources
fi
if [ -s "$entries.list" ]; then
  as_root install -m 644 "$entries.list" /etc/apt/sources.list.d/valdora-deb-src.list
fi
rm -f "$entries.list"
if [ ! -s /etc/apt/sources.list.d/valdora-deb-src.sources ] && [ ! -s /etc/apt/sources.list.d/valdora-deb-src.list ]; then
  echo "enable-deb-src.sh: no deb entry found to add a deb-src entry beside" >&2
  exit 1
fi
as_root apt-get update -qq
