#!/usr/bin/env bash
# The launcher window as the window manager sees it: centred 1100x660 on the
# 1920x1080 test screen, no native frame, not resizable or maximisable; the
# page's title bar drags it and its buttons minimise and close it; closing it
# ends the process with status 0.
set -u
valdora=$1
home=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$home"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -m 700 "$home/run"
XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config "$valdora" --server=http://127.0.0.1:9 &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" --name '^Valdora$' | head -n1)
[ -n "$window" ] || fail "no window named Valdora"
sleep 1

info=$(xwininfo -id "$window")
width=$(awk '/^  Width:/{print $2}' <<<"$info")
height=$(awk '/^  Height:/{print $2}' <<<"$info")
x=$(awk '/Absolute upper-left X:/{print $4}' <<<"$info")
y=$(awk '/Absolute upper-left Y:/{print $4}' <<<"$info")
[ "$width" = 1100 ] && [ "$height" = 660 ] || fail "inner size ${width}x${height}, expected 1100x660"
[ "$x" = 410 ] && [ "$y" = 210 ] || fail "position $x,$y, expected centred at 410,210"

props=$(xprop -id "$window")
# Motif hints: flags, functions, decorations. No decorations; functions move, minimise, close only.
motif=$(sed -n 's/^_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = //p' <<<"$props")
decorations=$(awk -F', ' '{print $3}' <<<"$motif")
functions=$(awk -F', ' '{print $2}' <<<"$motif")
[ "$decorations" = 0x0 ] || fail "decorations $decorations in hints: $motif"
(( (functions & 0x10) == 0 )) || fail "maximise allowed by functions $functions"
(( (functions & 0x2) == 0 )) || fail "resize allowed by functions $functions"
grep -q 'program specified minimum size: 1100 by 660' <<<"$props" || fail "no fixed minimum size: $props"
grep -q 'program specified maximum size: 1100 by 660' <<<"$props" || fail "no fixed maximum size"
allowed=$(sed -n 's/^_NET_WM_ALLOWED_ACTIONS(ATOM) = //p' <<<"$props")
grep -q MAXIMIZE <<<"$allowed" && fail "window manager offers maximise: $allowed"
grep -q RESIZE <<<"$allowed" && fail "window manager offers resize: $allowed"

position() { xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}'; }

# Drag by the title bar (the page's drag region), 100 right and 75 down.
xdotool mousemove 1000 225 mousedown 1; sleep 0.3
xdotool mousemove 1050 260; sleep 0.2
xdotool mousemove 1100 300; sleep 0.3
xdotool mouseup 1; sleep 0.5
read x y < <(position)
[ "$x" = 510 ] && [ "$y" = 285 ] || fail "dragging the title bar moved the window to $x,$y, expected 510,285"

# The page's minimise button, then back.
xdotool mousemove $((x + 1100 - 80)) $((y + 20)) click 1; sleep 1
xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN || fail "minimise button did not minimise"
wmctrl -i -a "$window"; sleep 1
xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN && fail "window did not come back"

# The page's close button ends the program.
read x y < <(position)
xdotool mousemove $((x + 1100 - 24)) $((y + 20)) click 1
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "process still running after its window closed"
wait $pid
status=$?
[ $status = 0 ] || fail "exit status $status"
echo "launcher window: 1100x660 at 410,210, frameless, fixed size, dragged, minimised; closing it ended the process with 0"
