#!/usr/bin/env bash
# Renders a manual page as lintian does and fails on any warning of man or
# groff. Usage: check-manual-page.sh PAGE (plain or .gz)
set -euo pipefail
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "$1: $warnings" >&2
  exit 1
fi
echo "$1 renders without warnings"
