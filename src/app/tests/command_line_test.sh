#!/usr/bin/env bash
# --help and --version print and exit 0 with no display at all, before
# anything starts: nothing is written to the user's folders and the
# single-instance lock is not taken. A text that cannot be written is a
# failure. Runs on the build's program and, from scripts/check-package.sh,
# on the installed one.
# Usage: command_line_test.sh VALDORA VERSION
set -u
valdora=$1
version=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
# A clean environment: no DISPLAY, no WAYLAND_DISPLAY, no session bus.
run() {
  env -i PATH=/usr/bin:/bin HOME="$home/home" XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home/tmp" \
    XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    "$valdora" "$@" >"$home/out" 2>"$home/err"
}

for arguments in "--version" "--server=http://127.0.0.1:9 --version" "--version --help"; do
  # shellcheck disable=SC2086 # the words of the case are separate arguments
  run $arguments || fail "valdora $arguments: exit status $?: $(cat "$home/err")"
  [ "$(cat "$home/out")" = "Valdora $version" ] || fail "valdora $arguments printed: $(cat "$home/out")"
  [ ! -s "$home/err" ] || fail "valdora $arguments wrote to standard error: $(cat "$home/err")"
done

for arguments in "--help" "--update-url=http://x --help --version"; do
  # shellcheck disable=SC2086
  run $arguments || fail "valdora $arguments: exit status $?: $(cat "$home/err")"
  head -n1 "$home/out" | grep -qx 'Usage: valdora \[--server=URL\] \[--update-url=URL\]' \
    || fail "valdora $arguments printed: $(cat "$home/out")"
  for word in --server=URL --update-url=URL VALDORA_SERVER VALDORA_UPDATE_URL --version; do
    grep -q -- "$word" "$home/out" || fail "the help names no $word"
  done
  [ ! -s "$home/err" ] || fail "valdora $arguments wrote to standard error: $(cat "$home/err")"
done

# Nothing was made: no lock or socket, no configuration, data or cache folder.
leftovers=$(cd "$home" && find . -mindepth 1 ! -name out ! -name err ! -path ./runtime)
[ -z "$leftovers" ] || fail "files made: $leftovers"

# A full disk: the text is lost, so the exit status says so.
if [ -w /dev/full ]; then
  env -i PATH=/usr/bin:/bin "$valdora" --version >/dev/full 2>"$home/err" && fail "exit 0 when the version could not be written"
  grep -q 'cannot write to standard output' "$home/err" || fail "no message for a failed write: $(cat "$home/err")"
fi
echo "valdora --help and --version: printed, exit 0, no display, nothing made"
