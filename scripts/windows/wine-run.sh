#!/usr/bin/env bash
# Runs a cross-built Windows program under 64-bit Wine and ends with its exit
# status. Uses $WINEPREFIX when it is set (scripts/test-windows.sh makes one
# per run); otherwise the program gets a fresh prefix in a temporary folder,
# removed afterwards. Wine's own messages are off unless WINEDEBUG says
# otherwise, and it never offers to install Mono or Gecko.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$(mktemp -d)
  export WINEPREFIX
  trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
  wineboot -i >/dev/null 2>&1
fi
status=0
wine "$@" || status=$?
exit "$status"
