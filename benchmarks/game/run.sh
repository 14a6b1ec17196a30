#!/usr/bin/env bash
# Game-window benchmark: Play to the game page's first paint against a cold
# start of bare_webview on the same development-site page, alternately in a
# private X display. Builds nothing: build valdora_probe, bare_webview and
# valdora_devsite first.
# Usage: benchmarks/game/run.sh [build-folder] [-n runs]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
"$root/scripts/with-display.sh" python3 "$here/measure.py" "$@" | grep --line-buffered -v '^SpiRegistry daemon'
