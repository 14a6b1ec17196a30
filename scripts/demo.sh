#!/usr/bin/env bash
# Shows the launcher online: builds what it needs (packages, a test build of
# the launcher and the development site), starts the development site on a
# free port of 127.0.0.1 and the launcher against it. When either ends, or on
# Ctrl-C, both stop. Arguments go to the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALDORA_TEST_BUILD=ON >/dev/null
cmake --build build/test -j "$(nproc)" --target valdora valdora_devsite

port=${VALDORA_DEMO_PORT:-$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
site=http://127.0.0.1:$port

pids=()
stop() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT TERM

build/test/tools/devsite/valdora-devsite --port="$port" &
pids+=($!)
for _ in $(seq 100); do
  curl -fs -o /dev/null "$site/api/public/showcase" && break
  kill -0 "${pids[0]}" 2>/dev/null || { echo "demo: the development site did not start" >&2; exit 1; }
  sleep 0.1
done
echo "demo: development site at $site"

build/test/valdora --server="$site" "$@" &
pids+=($!)
# Whichever ends first ends the other (through the EXIT trap).
wait -n "${pids[@]}" || true
