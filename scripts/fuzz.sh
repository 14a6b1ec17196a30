#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs each one in turn on a
# scratch copy of its seeds, so nothing is written into the repository.
#
#   scripts/fuzz.sh [seconds]            each target for this long (default 15)
#   scripts/fuzz.sh --runs N [seconds]   each target for N executions (or until
#                                        the time is up, when one is given)
#   scripts/fuzz.sh ... -- NAME...       only these targets (e.g. url minisign)
#
# Fails when a target crashes, leaks, overruns its memory or takes too long on
# one input; the input that did it is kept in build/fuzz/artifacts/<target>/
# and the fuzzer's output in build/fuzz/logs/<target>.log.
# Prints per target the executions done, the time, the rate and the corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=
seconds=
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    *) seconds="$1"; shift ;;
  esac
done
limit=()
[ -n "$runs" ] && limit+=(-runs="$runs")
[ -n "$seconds" ] && limit+=(-max_total_time="$seconds")
[ ${#limit[@]} -gt 0 ] || limit=(-max_total_time=15)
[ "${1:-}" = "--" ] && shift
all_targets=(url json_document manifest minisign window_state bridge_message single_instance)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

export CC="${CC:-clang-15}" CXX="${CXX:-clang++-15}"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVALDORA_FUZZ=ON -DVALDORA_BUILD_GUI=OFF -DVALDORA_TEST_BUILD=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]/%/_fuzzer}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The URL corpus is the conformance table's inputs, each with its base.
python3 - src/url/tests/data/urltestdata.json "$scratch/url-seeds" <<'PY'
import json, os, sys
os.makedirs(sys.argv[2])
for i, case in enumerate(c for c in json.load(open(sys.argv[1], encoding="utf-8")) if isinstance(c, dict)):
    text = case["input"] + ("\n" + case["base"] if case.get("base") else "")
    with open(os.path.join(sys.argv[2], f"{i:04}"), "wb") as f:
        f.write(text.encode("utf-8", "surrogatepass"))
PY

failed=()
printf '%-16s %12s %8s %10s %8s  %s\n' target executions seconds exec/s corpus result > "$scratch/summary"
for target in "${targets[@]}"; do
  corpus="$scratch/$target"
  mkdir -p "$corpus"
  if [ "$target" = url ]; then cp "$scratch/url-seeds"/* "$corpus/"; else cp fuzz/seeds/"$target"/* "$corpus/"; fi
  artifacts="build/fuzz/artifacts/$target/"
  mkdir -p "$artifacts" build/fuzz/logs
  options=("${limit[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts")
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  log="build/fuzz/logs/$target.log"
  echo "== $target"
  started=$(date +%s)
  status=0
  build/fuzz/fuzz/"${target}_fuzzer" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?
  seconds=$(( $(date +%s) - started ))
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  result=ok
  if [ "$status" -ne 0 ]; then
    result="FAILED (status $status)"
    failed+=("$target")
    grep -E '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)|runtime error|^[a-z].* does not read back' "$log" | head -20 || true
  fi
  printf '%-16s %12s %8s %10s %8s  %s\n' "$target" "${executions:-?}" "$seconds" "${rate:-?}" "$(ls "$corpus" | wc -l)" "$result" >> "$scratch/summary"
done
cat "$scratch/summary"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
