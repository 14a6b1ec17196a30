#!/usr/bin/env bash
# The per-user installer against the .deb: sizes, and the times of a first
# installation, an update of it (no launcher running) and an uninstallation
# in a throw-away home folder, with the share of the first installation that
# makeself's checksum and unpacking take. Needs two release folders made by
# scripts/release.sh (an older and a newer version); builds nothing.
# Usage: benchmarks/install/run.sh OLD_RELEASE NEW_RELEASE [-n runs]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 OLD_RELEASE NEW_RELEASE [-n runs]" >&2; exit 2; }
old=("$1"/Valdora-*.run) new=("$2"/Valdora-*.run) deb=("$2"/valdora_*.deb)
runs=5
[ "${3:-}" = -n ] && runs=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

milliseconds() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'sizes: %s %d bytes, %s %d bytes (%.3f×)\n' "$(basename "${new[0]}")" "$(stat -c %s "${new[0]}")" \
  "$(basename "${deb[0]}")" "$(stat -c %s "${deb[0]}")" "$(echo "$(stat -c %s "${new[0]}") / $(stat -c %s "${deb[0]}")" | bc -l)"
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/home" "$work/tmp" "$work/unpacked"; mkdir -p "$work/home" "$work/tmp" "$work/runtime"; chmod 700 "$work/runtime"
  player=(env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp")
  start=$(date +%s%N); "${player[@]}" "${new[0]}" --noexec --target "$work/unpacked" >/dev/null 2>&1; echo "$(milliseconds "$start")" >>"$work/unpack"
  start=$(date +%s%N); "${player[@]}" "${old[0]}" /P >/dev/null 2>&1; echo "$(milliseconds "$start")" >>"$work/install"
  start=$(date +%s%N); "${player[@]}" "${new[0]}" /P /UPDATE >/dev/null 2>&1; echo "$(milliseconds "$start")" >>"$work/update"
  start=$(date +%s%N); "${player[@]}" "$work/home/.local/bin/valdora-uninstall" >/dev/null 2>&1; echo "$(milliseconds "$start")" >>"$work/uninstall"
done
echo "medians of $runs: first installation $(median <"$work/install") ms, update $(median <"$work/update") ms," \
  "uninstallation $(median <"$work/uninstall") ms; checksum and unpacking alone $(median <"$work/unpack") ms"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
