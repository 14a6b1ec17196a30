#!/usr/bin/env bash
# Builds the launcher (release build, public roots only) and starts it.
# Arguments are passed on, e.g. --server=http://127.0.0.1:8080
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVALDORA_TEST_BUILD=OFF
cmake --build build/release -j "$(nproc)" --target valdora
exec build/release/valdora "$@"
