#!/usr/bin/env bash
# The start-up goals in three full runs on a quiet machine: each run is the
# startup benchmark with the launcher, the bare web view configured like it
# on the same page, the one-line floor and the launcher against the
# development site (its complete first view), alternating, medians of 5.
# Builds nothing: build valdora_probe, bare_webview and valdora_devsite first.
# Usage: benchmarks/startup/goals.sh [build-folder] [-n runs]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build/test"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build="$1"; shift; fi
summary="$(mktemp)"
trap 'rm -f "$summary"' EXIT
# (tee -a: when standard error is a file, each run must add to it, not empty it.)
for run in 1 2 3; do
  echo "=== full run $run of 3, $(uptime)"
  "$here/run.sh" "$build" -n 5 --only valdora,bare,text,valdora_site "$@" | tee -a /dev/stderr |
    sed -n '/^load average/,$p' | sed "s/^/run $run: /" >> "$summary"
done 2>&1
echo
echo "=== the three runs"
cat "$summary"
