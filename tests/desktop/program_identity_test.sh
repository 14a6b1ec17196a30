#!/usr/bin/env bash
# The launcher window as the task bar sees it: both halves of WM_CLASS are the
# application identifier (the desktop entry's StartupWMClass and file name),
# and the window carries the built-in icons at 32 and 128 pixels.
# Usage: program_identity_test.sh VALDORA IDENTIFIER
set -u
valdora=$1
identifier=$2
home=$(mktemp -d)
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$home"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime \
  "$valdora" --server=http://127.0.0.1:9 &
pid=$!
# Polled: a search can fail on a window that goes away while it looks.
window=
for _ in $(seq 60); do
  window=$(xdotool search --onlyvisible --pid "$pid" --name '^Valdora$' 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  sleep 0.5
done
[ -n "$window" ] || fail "no window named Valdora"

class=$(xprop -id "$window" WM_CLASS)
[ "$class" = "WM_CLASS(STRING) = \"$identifier\", \"$identifier\"" ] || fail "$class, expected $identifier twice"

icons=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
for size in 32 128; do
  grep -q "Icon ($size x $size)" <<<"$icons" || fail "no ${size}px icon among: $icons"
done
echo "launcher window: WM_CLASS $identifier, icons $icons"
