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
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
export DISPLAY="$display"
openbox >/dev/null 2>&1 &
wm=$!
sleep 0.5
dbus-run-session -- "$@"
