#!/usr/bin/env bash
# Runs a command inside a private X display (Xvfb 1920x1080) with a window
# manager and a session bus, as the desktop tests need. Reuses $DISPLAY when
# VALDORA_USE_DISPLAY=1.
set -euo pipefail
if [ "${VALDORA_USE_DISPLAY:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then exec "$@"; fi

# Xvfb picks a free display number itself and writes it to the file, so
# several runs on one machine never take the same one.
number=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$number" >"$number.log" 2>&1 &
xvfb=$!
cleanup() { kill "${wm:-}" "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true; rm -f "$number" "$number.log"; }
trap cleanup EXIT
# Waits (up to 20 s) for a condition while Xvfb runs: the display, then the window manager.
await() {
  for _ in $(seq 400); do
    "$@" && return 0
    kill -0 "$xvfb" 2>/dev/null || { echo "with-display.sh: Xvfb ended:" >&2; cat "$number.log" >&2; exit 1; }
    sleep 0.05
  done
  echo "with-display.sh: gave up waiting for: $*" >&2
  exit 1
}
await grep -q '^[0-9]' "$number"
export DISPLAY=":$(head -n1 "$number")"
openbox >/dev/null 2>&1 &
wm=$!
# The window manager is up once it has announced itself on the root window.
await eval 'wmctrl -m >/dev/null 2>&1'
dbus-run-session -- "$@"
