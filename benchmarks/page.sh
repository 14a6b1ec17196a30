#!/usr/bin/env bash
# Both launcher-page benchmarks in one go: start (first paint, peak memory)
# and rest cost. Builds nothing: build valdora_probe and bare_webview first.
# Usage: benchmarks/page.sh [build-folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/startup/run.sh" "$@"
echo
"$here/rest/run.sh" "$@"
