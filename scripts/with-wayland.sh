#!/usr/bin/env bash
# Runs a command under a private headless Wayland compositor (sway, one
# 1920x1080 output, software rendering, no input devices) with a session bus,
# as the desktop tests' Wayland run needs; the Wayland counterpart of
# scripts/with-display.sh. The command gets WAYLAND_DISPLAY (the socket's
# full path), SWAYSOCK (for swaymsg), a runtime folder of its own, and no
# DISPLAY.
#
# sway refuses to run as root. Run as root, this script starts sway alone as
# an unprivileged user, $VALDORA_WAYLAND_USER (default valdora-wayland, a
# system user made when missing), in a private folder that is that user's
# home and runtime folder; the command still runs as root and reaches the
# compositor through the socket's path, which root may open.
set -euo pipefail

# sway's home and runtime folder, and the command's runtime folder.
compositor_home=$(mktemp -d)
runtime=$(mktemp -d)
chmod 0700 "$runtime"
log="$compositor_home.log"
cleanup() {
  [ -z "${sway:-}" ] || kill "$sway" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$compositor_home" "$runtime" "$log"
}
trap cleanup EXIT

cat >"$compositor_home/config" <<'EOF'
output * resolution 1920x1080 position 0 0
xwayland disable
# A window that asks with a valid activation token gets the focus (sway's
# default only marks it urgent), as on the desktops players use.
focus_on_window_activation focus
EOF

compositor=(env -i HOME="$compositor_home" XDG_RUNTIME_DIR="$compositor_home" PATH="$PATH"
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
  sway -c "$compositor_home/config")
if [ "$(id -u)" = 0 ]; then
  user=${VALDORA_WAYLAND_USER:-valdora-wayland}
  if ! getent passwd "$user" >/dev/null; then
    echo "with-wayland.sh: making the system user $user for the compositor" >&2
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
  fi
  chown "$user": "$compositor_home"
  chmod 0700 "$compositor_home"
  compositor=(setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups "${compositor[@]}")
fi
"${compositor[@]}" >"$log" 2>&1 &
sway=$!

# Waits (up to 60 s: a loaded machine can be slow) for sway's sockets and
# its answer, while sway runs.
deadline=$((SECONDS + 60))
until
  socket=$(find "$compositor_home" -maxdepth 1 -name 'wayland-*' -type s | head -n1)
  ipc=$(find "$compositor_home" -maxdepth 1 -name 'sway-ipc.*.sock' -type s | head -n1)
  [ -n "$socket" ] && [ -n "$ipc" ] && SWAYSOCK="$ipc" swaymsg -t get_outputs >/dev/null 2>&1
do
  if ! kill -0 "$sway" 2>/dev/null; then
    echo "with-wayland.sh: sway ended:" >&2
    cat "$log" >&2
    exit 1
  fi
  if [ $SECONDS -ge $deadline ]; then
    echo "with-wayland.sh: gave up waiting for sway" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.05
done

export WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc" XDG_RUNTIME_DIR="$runtime"
unset DISPLAY
dbus-run-session -- "$@"
