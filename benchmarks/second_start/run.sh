#!/usr/bin/env bash
# Second-start benchmark inside a private X display. Builds nothing: build the
# targets valdora and exit_at_once first.
# Usage: benchmarks/second_start/run.sh [build-folder] [-n runs]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build/test"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build="$1"; shift; fi
"$root/scripts/with-display.sh" python3 "$here/measure.py" "$build" "$@" 2>/dev/null | grep --line-buffered -v '^SpiRegistry daemon'
