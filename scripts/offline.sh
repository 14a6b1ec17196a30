#!/usr/bin/env bash
# Runs a command in a network namespace of its own in which only the loopback
# interface is up, so nothing the command starts can reach another machine;
# inside it VALDORA_TEST_OFFLINE=1. As root the namespace comes from
# `unshare --net`; as another user from a user namespace that maps the user
# back onto itself. Where neither can be made (no root and no user
# namespaces) it runs nothing and exits 125; `scripts/offline.sh --check`
# only says whether it can.
#
# Start everything the command needs inside it: a display's socket file
# (/tmp/.X11-unix) is reachable from here, but abstract Unix sockets, which
# a session bus may listen on, belong to one network namespace; so
# scripts/with-display.sh (and its session bus) runs inside, not around it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

case "${1:-}" in
  --inside) # root: the new namespace's loopback up, then the command
    shift
    ip link set lo up
    export VALDORA_TEST_OFFLINE=1
    exec "$@" ;;
  --inside-mapped) # user namespace as its root: loopback up, then back to the user
    uid=$2 gid=$3
    shift 3
    ip link set lo up
    export VALDORA_TEST_OFFLINE=1
    exec unshare --user --map-user="$uid" --map-group="$gid" -- "$@" ;;
esac

if [ "$(id -u)" = 0 ]; then
  enter=(unshare --net -- "$here/offline.sh" --inside)
else
  enter=(unshare --user --map-root-user --net -- "$here/offline.sh" --inside-mapped "$(id -u)" "$(id -g)")
fi
if ! "${enter[@]}" true 2>/dev/null; then
  [ "${1:-}" = --check ] || echo "offline.sh: cannot make a network namespace here (needs root or user namespaces)" >&2
  exit 125
fi
[ "${1:-}" = --check ] && exit 0
exec "${enter[@]}" "$@"
