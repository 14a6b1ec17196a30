#!/usr/bin/env bash
# Runs a command inside a private X display (Xvfb 1920x1080) with a window
# manager and a session bus, as the desktop tests need. Reuses $DISPLAY when
# VALDORA_USE_DISPLAY=1. The session has a runtime folder of its own: the
# accessibility bus, started on the first window, puts its socket there under
# the display's number, which another run in another namespace may also have.
set -euo pipefail
if [ "${VALDORA_USE_DISPLAY:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then exec "$@"; fi

# Xvfb picks a free display number itself and writes it to the file, so
# several runs on one machine never take the same one.
number=$(mktemp)
runtime=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$number" >"$number.log" 2>&1 &
xvfb=$!
cleanup() { kill "${wm:-}" "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$number" "$number.log" "$runtime"; }
trap cleanup EXIT
# Waits (up to 60 s: a loaded machine can be slow to start them) for a
# condition while the programs started so far run: the display, then the
# window manager.
running=$xvfb
await() {
  local deadline=$((SECONDS + 60))
  while [ $SECONDS -lt $deadline ]; do
    "$@" && return 0
    for pid in $running; do
      kill -0 "$pid" 2>/dev/null || { echo "with-display.sh: $(ps -o comm= -p "$pid" 2>/dev/null || echo "a program") ended:" >&2; cat "$number.log" >&2; exit 1; }
    done
    sleep 0.05
  done
  echo "with-display.sh: gave up waiting for: $*" >&2
  cat "$number.log" >&2
  exit 1
}
await grep -q '^[0-9]' "$number"
export DISPLAY=":$(head -n1 "$number")"
openbox >>"$number.log" 2>&1 &
wm=$!
running="$xvfb $wm"
# The window manager is up once it has announced itself on the root window.
await eval 'wmctrl -m >/dev/null 2>&1'
XDG_RUNTIME_DIR=$runtime dbus-run-session -- "$@"
