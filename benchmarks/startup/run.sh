#!/usr/bin/env bash
# Startup benchmark: the launcher (valdora_probe) against bare_webview, run
# alternately in a private X display. Builds nothing: build the targets
# valdora_probe and bare_webview first. With --display-servers: the launcher
# alone under X11 and under Wayland (a headless sway) alternately.
# Usage: benchmarks/startup/run.sh [build-folder] [-n runs] [-v] [--display-servers]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build/test"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build="$1"; shift; fi
# The accessibility registry started on the private session bus greets on
# standard output; keep it out of the table.
displays=("$root/scripts/with-display.sh")
for argument in "$@"; do
  [ "$argument" != --display-servers ] || displays=("$root/scripts/with-wayland.sh" "$root/scripts/with-display.sh")
done
"${displays[@]}" python3 "$here/measure.py" "$build" "$@" | grep --line-buffered -v '^SpiRegistry daemon'
