#!/usr/bin/env bash
# Runs a command inside a private X display (Xvfb 1920x1080) with a window
# manager and a session bus, as the desktop tests need. Reuses $DISPLAY when
# VALDORA_USE_DISPLAY=1.
set -euo pipefail
if [ "${VALDORA_USE_DISPLAY:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then exec "$@"; fi

for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/tmp/valdora-xvfb-$n.log 2>&1 &
xvfb=$!
cleanup() { kill "${wm:-}" "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true; }
trap cleanup EXIT
# Waits (up to 10 s) for a condition: the display's socket, then the window manager.
await() { for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done; echo "with-display.sh: gave up waiting for: $*" >&2; exit 1; }
await test -e "/tmp/.X11-unix/X${display#:}"
export DISPLAY="$display"
openbox >/dev/null 2>&1 &
wm=$!
# The window manager is up once it has announced itself on the root window.
await eval 'wmctrl -m >/dev/null 2>&1'
dbus-run-session -- "$@"
