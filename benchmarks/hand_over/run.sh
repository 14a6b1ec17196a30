#!/usr/bin/env bash
# Single-instance hand-over on Windows, under Wine: with a launcher running
# (hand_over_probe holds the guard under the program's identifier), the time
# from starting valdora.exe to the running one receiving the hand-over, and
# to the second start's end; in turn with the probe itself as the second
# start, a program that only hands over (the floor). Builds nothing: build the targets valdora and
# hand_over_probe of the Windows test build first (scripts/test-windows.sh,
# or cmake --build build/windows-tests --target valdora hand_over_probe).
# Usage: benchmarks/hand_over/run.sh [build-folder] [-n runs]
# The first start is Wine's cold one: shown, but left out of the figures.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build/windows-tests"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build="$1"; shift; fi
runs=25
while [ $# -gt 0 ]; do
  case $1 in
    -n) runs=$2; shift 2 ;;
    *) echo "usage: $0 [build-folder] [-n runs]" >&2; exit 2 ;;
  esac
done
program=$build/valdora.exe
probe=$(find "$build" -name hand_over_probe.exe -print -quit)
if [ ! -f "$program" ] || [ -z "$probe" ]; then
  echo "build valdora and hand_over_probe in $build first" >&2
  exit 1
fi
# The program looks for icu.dll in the system folder, as on Windows 10.
icu="$("$root/scripts/windows/build-third-party.sh")/bin/icu.dll"

wine_prefix=$(mktemp -d)
results=$(mktemp -d)
cleanup() {
  WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null || true
  rm -rf "$wine_prefix" "$results"
}
trap cleanup EXIT
export WINEPREFIX=$wine_prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wineboot -i >/dev/null 2>&1
cp "$icu" "$wine_prefix/drive_c/windows/system32/icu.dll"

# valdora.exe and the floor, the probe itself as the second start: a
# program that only hands over (the same guard code, nothing else), in turn.
offline=()
if "$root/scripts/offline.sh" --check; then offline=("$root/scripts/offline.sh"); fi
"${offline[@]}" "$root/scripts/with-display.sh" bash -c '
  wine "$1" "$2" "$(winepath -w "$3")" "$(winepath -w "$1")" > "$4"
  status=$?
  wineserver -k 2>/dev/null || true
  exit $status' hand-over "$probe" "$((runs + 1))" "$program" "$results/times"

echo "load average: $(cut -d" " -f1-3 /proc/loadavg), $(nproc) cores; Wine $(wine --version)"
tr -d '\r' < "$results/times" | python3 -c '
import statistics, sys
rows = [line.split() for line in sys.stdin if line.strip()][1:]
failed = False
for number, name in (("1", "valdora.exe"), ("2", "hand_over_probe.exe (floor)")):
    mine = [row for row in rows if row[1] == number]
    print("== second start: %s" % name)
    print("cold start (left out): hand-over %s ms, end %s ms, status %s" % (mine[0][2], mine[0][3], mine[0][4]))
    mine = mine[1:]
    bad = [row for row in mine if row[4] != "0"]
    if bad:
        print("second starts that did not end with 0:", bad)
        failed = True
    for column, what in ((2, "start to hand-over received"), (3, "start to second start ended")):
        values = sorted(float(row[column]) for row in mine)
        q = statistics.quantiles(values, n=4)
        print("%-28s n=%d median %.1f ms, quartiles %.1f-%.1f, min %.1f, max %.1f" % (what, len(values), statistics.median(values), q[0], q[2], values[0], values[-1]))
sys.exit(1 if failed else 0)'
