#!/usr/bin/env bash
# Rest-cost benchmark: CPU share of each program at rest (see measure.py), in a
# private X display. Builds nothing: build valdora_probe and bare_webview first.
# Usage: benchmarks/rest/run.sh [build-folder] [-n runs] [--only kind,kind]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build/test"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build="$1"; shift; fi
"$root/scripts/with-display.sh" python3 "$here/measure.py" "$build" "$@" | grep --line-buffered -v '^SpiRegistry daemon'
