#!/bin/bash
# The per-user installer, driven from the shell with a throw-away home
# folder and a stand-in launcher (fake_launcher.cpp) that takes the real
# single-instance lock. No display is needed.
#
#   installer_test.sh make FILES MAKE_RUN FAKE_LAUNCHER IDENTIFIER DESKTOP_ENTRY ICON CC
#   installer_test.sh CASE FILES
#
# `make` builds the installers the cases use into FILES; each CASE is one test:
# install, update, refusals, faults, folders, player-files, signals,
# hand-over, temporary, libraries, wait-limit.
set -u
shopt -s nullglob

failures=0
tab=$'\t'
check() {  # description, condition (shell code, run here)
  if eval "$2"; then echo "ok - $1"; else echo "FAIL - $1"; failures=$((failures + 1)); fi
}
finish() {
  [ $failures = 0 ] || { echo "$failures check(s) failed"; exit 1; }
  exit 0
}

case_name=$1
files=$2

if [ "$case_name" = make ]; then
  make_run=$3 fake=$4 identifier=$5 entry=$6 icon=$7 cc=$8
  set -e
  rm -rf "$files"; mkdir -p "$files"
  tree=$files/tree
  mkdir -p "$tree/bin" "$tree/share/applications" "$tree/share/icons/hicolor/32x32/apps"
  cp "$fake" "$tree/bin/valdora"
  cp "$entry" "$tree/share/applications/$identifier.desktop"
  cp "$icon" "$tree/share/icons/hicolor/32x32/apps/$identifier.png"
  mkdir -p "$tree/share/man/man6"
  printf '.TH VALDORA 6\n.SH NAME\nvaldora \\- test page\n' | gzip -n >"$tree/share/man/man6/valdora.6.gz"
  "$make_run" --tree "$tree" --version 0.1.3 --identifier "$identifier" --output "$files/Valdora-0.1.3-linux-x86_64.run"
  "$make_run" --tree "$tree" --version 0.1.4 --identifier "$identifier" --output "$files/Valdora-0.1.4-linux-x86_64.run"
  # A release too large for a small disk.
  cp -R "$tree" "$files/large-tree"
  head -c 6000000 /dev/urandom >"$files/large-tree/share/padding"
  "$make_run" --tree "$files/large-tree" --version 0.1.5 --identifier "$identifier" --output "$files/Valdora-0.1.5-linux-x86_64.run"
  # A program that needs a library this system lacks. When it is packaged,
  # the library resolves (through a link next to the tree) to zlib's, so
  # the installer knows its package; in the unpacked installer it is missing.
  stub=$files/stub
  mkdir -p "$stub/tree/bin/libs" "$stub/tree/share/applications" "$stub/build"
  printf 'int main(void) { return 0; }\n' >"$stub/build/main.c"
  printf 'int valdora_stub;\n' >"$stub/build/library.c"
  "$cc" -shared -fPIC -Wl,-soname,libvaldora-test-missing.so.1 -o "$stub/build/libvaldora-test-missing.so.1" "$stub/build/library.c"
  "$cc" -o "$stub/tree/bin/valdora" "$stub/build/main.c" -Wl,--no-as-needed "$stub/build/libvaldora-test-missing.so.1" -Wl,-rpath,'$ORIGIN/libs'
  ln -s "$(ldconfig -p | awk '$1 == "libz.so.1" { print $NF; exit }')" "$stub/zlib"
  ln -s ../../../zlib "$stub/tree/bin/libs/libvaldora-test-missing.so.1"
  cp "$entry" "$stub/tree/share/applications/$identifier.desktop"
  "$make_run" --tree "$stub/tree" --version 0.1.6 --identifier "$identifier" --output "$files/Valdora-0.1.6-linux-x86_64.run"
  # Damaged after it was made: one byte of the archive changed.
  cp "$files/Valdora-0.1.4-linux-x86_64.run" "$files/damaged.run"
  size=$(stat -c %s "$files/damaged.run")
  printf '\x55' | dd of="$files/damaged.run" bs=1 seek=$((size - 100)) conv=notrunc status=none
  printf '%s\n' "$identifier" >"$files/identifier"
  exit 0
fi

identifier=$(cat "$files/identifier")
work=$(mktemp -d)
children=()
cleanup() {
  for pid in "${children[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
home=$work/home
mkdir -p "$home" "$work/runtime" "$work/tmp" "$work/bin"
chmod 700 "$work/runtime"
data=$home/.local/share
root=$data/valdora
record=$work/launches

# The installer (or any command) as the player runs it: a clean environment.
as_player() {
  env -i PATH="$work/bin:/usr/bin:/bin" HOME="$home" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
    VALDORA_FAKE_RECORD="$record" VALDORA_FAKE_CURRENT_LINK="$root/current" "$@"
}
installer() { as_player "$files/Valdora-$1-linux-x86_64.run" "${@:2}"; }
# Every name under the home folder, with link targets and file sums; the
# launcher's log and update record (under .local/state) are left out.
listing() {
  (cd "$home" && find . -path ./.local/state -prune -o -printf '%y %p %l\n' | LC_ALL=C sort) | while read -r type path target; do
    if [ "$type" = f ]; then echo "f $path $(sha256sum <"$home/$path" | cut -c1-16)"; else echo "$type $path $target"; fi
  done
}
wait_for() {  # seconds, command: polls until the command succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $deadline ] || return 1; sleep 0.05; done
}
# A launcher already running (holding the lock) for `hold` ms.
start_running_launcher() {
  (VALDORA_FAKE_HOLD_MS=$1; exec env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
    VALDORA_FAKE_RECORD="$record" VALDORA_FAKE_CURRENT_LINK="$root/current" VALDORA_FAKE_HOLD_MS="$1" \
    "$root/current/bin/valdora" --old >/dev/null 2>&1) &
  children+=($!)
  wait_for 10 grep -qs $'^primary\t.*\t--old$' "$record"
}
current() { readlink "$root/current"; }
state=$home/.local/state/valdora
# A `mv` in the installer's PATH that, when its arguments hold PATTERN,
# sends SIGNAL to the installer: after moving ("after"), or instead of it
# ("instead", the move then fails).
mv_that_signals() {  # pattern, signal, after | instead
  printf '#!/bin/bash
case "$*" in *%q*)
  [ %s = after ] && /bin/mv "$@"; s=$?
  kill -%s $PPID
  [ %s = after ] && exit $s; exit 1 ;;
esac
exec /bin/mv "$@"
' \
    "$1" "$3" "$2" "$3" >"$work/bin/mv"
  chmod 755 "$work/bin/mv"
}
# Names an installation makes for a moment, before the switch.
temporary_names() { (cd "$home" && find . -name '*valdora-new*' -o -name '.current-new' -o -name '.new-*' -o -name ".$identifier.*" | LC_ALL=C sort); }

case $case_name in
install)
  empty=$(listing)
  output=$(installer 0.1.3 /P /R /ARGS --server=https://local.example "two words" 2>&1)
  check "a clean install succeeds ($output)" '[ $? = 0 ]'
  check "the current link names the version folder" '[ "$(current)" = 0.1.3 ]'
  check "the program is in the version folder" '[ -x "$root/0.1.3/bin/valdora" ]'
  check "the package type is recorded beside the program" '[ "$(cat "$root/0.1.3/share/valdora/packaging-type")" = run ]'
  check "the command links through current" '[ "$(readlink "$home/.local/bin/valdora")" = "$root/current/bin/valdora" ]'
  check "the uninstall command is there" '[ -x "$home/.local/bin/valdora-uninstall" ]'
  check "the icon is under the data folder" '[ -f "$data/icons/hicolor/32x32/apps/$identifier.png" ]'
  check "the manual page links through current" \
    '[ "$(readlink "$home/.local/share/man/man6/valdora.6.gz")" = "$root/current/share/man/man6/valdora.6.gz" ]'
  # man names the file the link leads to.
  check "and man finds it with ~/.local/bin on PATH" \
    '[ "$(as_player env PATH="$home/.local/bin:/usr/bin:/bin" man -w valdora)" = "$(readlink -f "$root/0.1.3/share/man/man6/valdora.6.gz")" ]'
  entry=$data/applications/$identifier.desktop
  check "the desktop entry validates" 'desktop-file-validate "$entry"'
  check "its Exec is the installed program" 'grep -qxF "Exec=\"$root/current/bin/valdora\"" "$entry"'
  wait_for 10 grep -qs '^primary' "$record"
  check "/R started the installed program with the /ARGS arguments, as the single instance" \
    'grep -qxF "primary${tab}$root/0.1.3/bin/valdora${tab}--server=https://local.example${tab}two words" "$record"'
  check "nothing is left in the temporary folder" '[ -z "$(ls -A "$work/tmp")" ]'
  installed=$(listing)
  output=$(as_player "$home/.local/bin/valdora-uninstall" --help 2>&1)
  check "the uninstaller's --help shows its usage and removes nothing ($output)" \
    '[ $? = 0 ] && grep -q "^usage: valdora-uninstall" <<<"$output" && [ "$(listing)" = "$installed" ]'
  output=$(as_player "$home/.local/bin/valdora-uninstall" 2>&1)
  check "uninstalling succeeds ($output)" '[ $? = 0 ]'
  check "and leaves the clean home folder as it was" '[ "$(listing)" = "$empty" ]'

  # The player's data stays unless asked.
  mkdir -p "$data/$identifier" "$home/.config/$identifier"
  echo cookie >"$data/$identifier/cookies.sqlite"
  echo '{}' >"$home/.config/$identifier/window-state.json"
  with_data=$(listing)
  output=$(installer 0.1.3 /P 2>&1 && as_player "$home/.local/bin/valdora-uninstall" 2>&1)
  check "an install and uninstall keep the player's data and remove everything else ($output)" '[ "$(listing)" = "$with_data" ]'
  output=$(installer 0.1.3 /P 2>&1 && as_player "$home/.local/bin/valdora-uninstall" --remove-data 2>&1)
  check "with --remove-data the data goes too ($output)" '[ "$(listing)" = "$(grep -v "/$identifier" <<<"$with_data")" ]'

  # A file of the player's own in the way: refused, nothing changed.
  for own_file in .local/bin/valdora .local/share/man/man6/valdora.6.gz; do
    mkdir -p "$(dirname "$home/$own_file")" && echo "the player's" >"$home/$own_file"
    own=$(listing)
    output=$(installer 0.1.3 /P 2>&1)
    check "$own_file of the player's own is never replaced ($output)" '[ $? = 1 ] && [ "$(listing)" = "$own" ]'
    rm "$home/$own_file"
  done
  ;;

update)
  installer 0.1.3 /P >/dev/null || { echo "FAIL - the first install"; exit 1; }
  # The old launcher runs on until the new version is unpacked and the
  # installer waits for it; then it ends.
  start_running_launcher 60000
  old_launcher=${children[-1]}
  as_player env VALDORA_INSTALLER_REPORT_FD=3 "$files/Valdora-0.1.4-linux-x86_64.run" /P /UPDATE /R /ARGS --server=https://local.example \
    >"$work/output" 2>&1 3>"$work/report" &
  updating=$!
  wait_for 20 [ -s "$work/report" ]
  check "with everything prepared it tells the launcher it is ready ($(cat "$work/report"))" '[ "$(cat "$work/report")" = ready ] && [ -d "$root/0.1.4" ]'
  sleep 0.5
  check "then waits while the old launcher runs" '[ "$(current)" = 0.1.3 ] && kill -0 $updating'
  kill -TERM "$old_launcher"
  wait $updating
  status=$?
  check "the update succeeds ($(cat "$work/output"))" '[ $status = 0 ]'
  check "0.1.3 stayed current until the old launcher let go of its lock" 'grep -qxF "ending${tab}0.1.3" "$record"'
  check "current names 0.1.4" '[ "$(current)" = 0.1.4 ]'
  check "the 0.1.3 folder is gone" '[ ! -e "$root/0.1.3" ]'
  wait_for 10 grep -qs $'\t--server=https://local.example$' "$record"
  check "the new launcher runs the 0.1.4 program with the same arguments, as the single instance" \
    'grep -qxF "primary${tab}$root/0.1.4/bin/valdora${tab}--server=https://local.example" "$record"'
  check "only the installed version, its link and the record are in the folder" \
    '[ "$(cd "$root" && ls -A | tr "\n" " ")" = ".lock 0.1.4 current installed-files " ]'
  check "the launcher's log has the result" 'grep -qE "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z installer: installed 0.1.4$" "$state/launcher.log"'
  check "in a folder of the player's alone" '[ "$(stat -c %a "$state")" = 700 ]'

  # The same version again, over a menu entry the player edited: a folder
  # of its own, then the old one goes; the entry is Valdora's again.
  entry=$data/applications/$identifier.desktop
  sed -i 's/^Name=.*/Name=My launcher/' "$entry"
  output=$(installer 0.1.4 /P 2>&1)
  check "installing the current version again succeeds ($output)" '[ $? = 0 ] && [ "$(current)" = 0.1.4_2 ] && [ ! -e "$root/0.1.4" ]'
  check "and writes its menu entry anew" '! grep -q "My launcher" "$entry" && desktop-file-validate "$entry"'

  # The launcher's own hand-over: the downloaded installer's private folder goes.
  downloaded=$work/tmp/valdora-update-test
  mkdir -m 700 "$downloaded" && cp "$files/Valdora-0.1.4-linux-x86_64.run" "$downloaded/Valdora-0.1.4-installer"
  output=$(as_player "$downloaded/Valdora-0.1.4-installer" /P /UPDATE 2>&1)
  status=$?
  wait_for 10 [ ! -e "$downloaded" ]
  check "an update run from the launcher's download folder removes that folder once it has ended ($output)" '[ $status = 0 ] && [ ! -e "$downloaded" ]'
  ;;

refusals)
  empty=$(listing)
  for arguments in "/Q" "/P /X" "/p" "-P"; do
    # shellcheck disable=SC2086
    output=$(installer 0.1.3 $arguments 2>&1)
    check "'$arguments' is refused with a message and nothing is installed" '[ $? != 0 ] && [ -n "$output" ] && [ "$(listing)" = "$empty" ]'
  done
  output=$(installer 0.1.3 /P /Q 2>&1)
  check "an unknown argument is named" 'grep -q "unknown argument '"'"'/Q'"'"'" <<<"$output"'
  output=$(as_player "$files/damaged.run" /P 2>&1)
  check "a damaged installer fails its checksum and installs nothing ($output)" '[ $? != 0 ] && [ "$(listing)" = "$empty" ]'

  installer 0.1.3 /P >/dev/null || { echo "FAIL - the first install"; exit 1; }
  installed=$(listing)
  output=$(as_player "$files/damaged.run" /P /UPDATE 2>&1)
  check "a damaged update changes nothing" '[ $? != 0 ] && [ "$(listing)" = "$installed" ]'
  output=$(installer 0.1.4 /P /UPDATE /X 2>&1)
  check "an update with an unknown argument changes nothing" '[ $? = 2 ] && [ "$(listing)" = "$installed" ]'
  start_running_launcher 60000
  output=$(installer 0.1.4 /P 2>&1)
  check "without /UPDATE a running launcher is not replaced ($output)" '[ $? = 4 ] && [ "$(listing)" = "$installed" ]'
  ;;

faults)
  # A full disk, a folder that cannot be written and a killed installer
  # leave the installed version working.
  installer 0.1.3 /P >/dev/null || { echo "FAIL - the first install"; exit 1; }
  installed=$(listing)
  player_env="env -i PATH=/usr/bin:/bin HOME=$home XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp"
  status_file=$work/status
  # Mounts of its own (inside a user namespace of its own when not root).
  private_mounts=(unshare -m --propagation private)
  [ "$(id -u)" = 0 ] || private_mounts=(unshare -r -m --propagation private)
  # The data folder on a disk with room for 2 MiB more than it holds; the
  # update is larger.
  "${private_mounts[@]}" bash -c '
    copy=$(mktemp -d) && cp -a "$1/." "$copy/" && mount -t tmpfs -o size=$(( $(du -sk "$1" | cut -f1) + 2048 ))k valdora-test "$1" \
      && cp -a "$copy/." "$1/" && rm -rf "$copy" || exit 77
    $2 /P /UPDATE >/dev/null 2>&1; echo $? >"$3"
    cd "$1" && find . -printf "%y %p %l\n" | LC_ALL=C sort >"$3.after"' _ "$data" "$player_env $files/Valdora-0.1.5-linux-x86_64.run" "$status_file"
  if [ -s "$status_file" ]; then
    check "on a full disk the update fails" '[ "$(cat "$status_file")" = 1 ]'
    check "and leaves 0.1.3 installed and nothing of its own" \
      '[ "$(sed -n "s|^l ./valdora/current ||p" "$status_file.after")" = 0.1.3 ] && ! grep -q "\.new-\|0\.1\.5" "$status_file.after"'
  else
    echo "ok - # SKIP no private mount namespace here for the full-disk case"
  fi
  rm -f "$status_file"
  # The menu's folder made read-only: the new version is unpacked, then the
  # menu entry cannot be written.
  "${private_mounts[@]}" bash -c '
    mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" || exit 77
    $2 /P /UPDATE >/dev/null 2>&1; echo $? >"$3"' _ "$data/applications" "$player_env $files/Valdora-0.1.4-linux-x86_64.run" "$status_file"
  if [ -s "$status_file" ]; then
    check "when a folder cannot be written the update fails and changes nothing" '[ "$(cat "$status_file")" = 1 ] && [ "$(listing)" = "$installed" ]'
  else
    echo "ok - # SKIP no private mount namespace here for the read-only case"
  fi

  # Killed while it copies the program (a `sync` that never returns stands
  # in for a slow disk): the next installation clears what it left.
  printf '#!/bin/sh\ntouch "%s"\nexec sleep 600\n' "$work/copied" >"$work/bin/sync"
  chmod 755 "$work/bin/sync"
  setsid bash -c 'exec "$@"' _ env -i PATH="$work/bin:/usr/bin:/bin" HOME="$home" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
    "$files/Valdora-0.1.4-linux-x86_64.run" /P >/dev/null 2>&1 &
  killed=$!
  children+=($killed)
  wait_for 20 [ -e "$work/copied" ]
  kill -KILL -- -"$killed"; wait "$killed" 2>/dev/null
  rm "$work/bin/sync"
  check "killed while copying: 0.1.3 stays current" '[ "$(current)" = 0.1.3 ] && [ -x "$root/0.1.3/bin/valdora" ]'
  check "and its unfinished copy is left" '[ -n "$(echo "$root"/.new-*)" ]'
  # Killed while it waits for the running launcher: the new folder is in
  # place, the switch is not made.
  start_running_launcher 60000
  setsid bash -c 'exec "$@"' _ $player_env "$files/Valdora-0.1.4-linux-x86_64.run" /P /UPDATE >/dev/null 2>&1 &
  killed=$!
  children+=($killed)
  wait_for 20 [ -d "$root/0.1.4" ]
  sleep 0.5
  kill -KILL -- -"$killed"; wait "$killed" 2>/dev/null
  check "killed while waiting: 0.1.3 stays current" '[ "$(current)" = 0.1.3 ]'
  kill -TERM "${children[@]}" 2>/dev/null; wait 2>/dev/null
  output=$(installer 0.1.4 /P 2>&1)
  check "the next installation succeeds ($output)" '[ $? = 0 ] && [ "$(current)" = 0.1.4 ]'
  check "and clears every leftover" '[ "$(cd "$root" && ls -A | tr "\n" " ")" = ".lock 0.1.4 current installed-files " ]'
  ;;

folders)
  # Folders another user could change are never used: nothing is written.
  installer 0.1.3 /P >/dev/null || { echo "FAIL - the first install"; exit 1; }
  moved=$work/moved-data
  for damage in "data folder writable by others" "data folder writable by the group" "the folder above writable by others" \
    "menu folder writable by others" "data folder a link" "data folder another user's"; do
    case $damage in
      "data folder writable by others") chmod 777 "$root" ;;
      "data folder writable by the group")
        # A shared group (nogroup stands in for one), not the player's own.
        chgrp 65534 "$root" 2>/dev/null || { echo "ok - # SKIP $damage: cannot give a folder to another group"; continue; }
        chmod 775 "$root" ;;
      "the folder above writable by others") chmod 1777 "$data" ;;
      "menu folder writable by others") chmod 757 "$data/applications" ;;
      "data folder a link") mv "$root" "$moved" && ln -s "$moved" "$root" ;;
      "data folder another user's") chown 65534 "$root" 2>/dev/null || { echo "ok - # SKIP $damage: cannot give a folder away"; continue; } ;;
    esac
    before=$(listing)
    output=$(as_player env VALDORA_INSTALLER_REPORT_FD=3 "$files/Valdora-0.1.4-linux-x86_64.run" /P /UPDATE 2>&1 3>"$work/report")
    status=$?
    check "$damage: refused, nothing changed ($output)" '[ $status = 1 ] && [ "$(listing)" = "$before" ] && grep -q "another user" <<<"$output"'
    check "$damage: the launcher is told why" '[ "$(wc -l <"$work/report")" = 1 ] && grep -q "^failed .*another user" "$work/report"'
    case $damage in
      "data folder a link") rm "$root" && mv "$moved" "$root" ;;
      "data folder another user's") chown 0 "$root" ;;
      *) chmod 755 "$root" "$data/applications" "$data" && chgrp "$(id -g)" "$root" ;;
    esac
  done
  # Folders made with the private-group umask (002) are the player's alone
  # when the group is the player's own and nobody else's.
  group=$(getent group "$(id -g)")
  if [ "${group%%:*}" = "$(id -un)" ] && [ -z "${group##*:}" ]; then
    chmod 775 "$root" "$data/applications" "$data"
    output=$(installer 0.1.4 /P 2>&1)
    check "folders writable by the player's private group are used ($output)" '[ $? = 0 ] && [ "$(current)" = 0.1.4 ]'
    chmod 755 "$root" "$data/applications" "$data"
  else
    echo "ok - # SKIP folders of the private group: $(id -un)'s group is not a private one"
  fi
  mkdir -m 1777 "$work/shared" && mkdir "$work/another-home"
  output=$(as_player env HOME="$work/another-home" XDG_DATA_HOME="$work/shared" "$files/Valdora-0.1.4-linux-x86_64.run" /P 2>&1)
  check "a data home in a shared folder is refused and nothing is made there ($output)" '[ $? = 1 ] && [ -z "$(ls -A "$work/shared")" ]'
  ;;

player-files)
  installer 0.1.3 /P >/dev/null || { echo "FAIL - the first install"; exit 1; }
  # The player's own files in the data folder, even a folder named like a
  # version, outlive updates and uninstalling.
  mkdir "$root/screenshots" "$root/0.0.9" && echo shot >"$root/screenshots/1.png" && echo note >"$root/notes.txt"
  output=$(installer 0.1.4 /P 2>&1)
  check "an update keeps the player's files in the data folder ($output)" \
    '[ "$(cd "$root" && ls -A | tr "\n" " ")" = ".lock 0.0.9 0.1.4 current installed-files notes.txt screenshots " ] && [ -f "$root/screenshots/1.png" ]'
  output=$(as_player "$home/.local/bin/valdora-uninstall" 2>&1)
  check "uninstalling keeps them too, and only them ($output)" '[ "$(cd "$root" && ls -A | tr "\n" " ")" = "0.0.9 notes.txt screenshots " ] && [ -f "$root/screenshots/1.png" ]'

  # A backslash in the home folder's name: read as a plain character.
  home=$work/'back\nslash\\home' data=$home/.local/share root=$home/.local/share/valdora
  mkdir -p "$home"
  empty=$(listing)
  output=$(installer 0.1.3 /P 2>&1 && installer 0.1.4 /P 2>&1 && installer 0.1.4 /P 2>&1)
  check "with a backslash in the home folder's name installs and updates succeed ($output)" '[ $? = 0 ] && [ "$(current)" = 0.1.4_2 ]'
  output=$(as_player "$home/.local/bin/valdora-uninstall" 2>&1)
  check "and uninstalling leaves the home folder as it was ($output)" '[ $? = 0 ] && [ "$(listing)" = "$empty" ]'
  ;;

signals)
  empty=$(listing)
  installer 0.1.3 /P >/dev/null || { echo "FAIL - the first install"; exit 1; }
  # A signal the moment `current` is switched: the version it names stays.
  for signal in TERM HUP INT; do
    mv_that_signals .current-new "$signal" after
    output=$(installer 0.1.4 /P 2>&1)
    rm "$work/bin/mv"
    check "SIG$signal as current is switched: current names a whole version ($(current): $output)" '[ -x "$root/$(current)/bin/valdora" ]'
    check "SIG$signal: and the folder holds nothing else" '[ "$(cd "$root" && ls -A | tr "\n" " ")" = ".lock $(current) current installed-files " ]'
  done

  # Killed outright during the switch: the next installation, or the
  # uninstaller, removes what it left.
  for next in "the next installation" "the uninstaller"; do
    mv_that_signals .valdora-new KILL instead
    installer 0.1.4 /P >/dev/null 2>&1
    rm "$work/bin/mv"
    check "killed during the switch: temporary names are left ($(temporary_names | tr "\n" " "))" '[ -n "$(temporary_names)" ]'
    if [ "$next" = "the next installation" ]; then
      output=$(installer 0.1.4 /P 2>&1)
      check "$next succeeds and clears them ($output)" '[ $? = 0 ] && [ -z "$(temporary_names)" ] && [ "$(cd "$root" && ls -A | tr "\n" " ")" = ".lock $(current) current installed-files " ]'
    else
      output=$(as_player "$home/.local/bin/valdora-uninstall" 2>&1)
      check "$next leaves the home folder as it was ($output)" '[ $? = 0 ] && [ "$(listing)" = "$empty" ]'
    fi
  done
  ;;

hand-over)
  installer 0.1.3 /P >/dev/null || { echo "FAIL - the first install"; exit 1; }
  installed=$(listing)
  # Refused before the launcher must end: one line says why.
  for run in "0.1.4 /P /UPDATE /X" "0.1.6 /P /UPDATE"; do
    # shellcheck disable=SC2086
    output=$(as_player env VALDORA_INSTALLER_REPORT_FD=3 "$files/Valdora-${run%% *}-linux-x86_64.run" ${run#* } 2>&1 3>"$work/report")
    status=$?
    check "'$run' fails, tells the launcher in one line ($(cat "$work/report")) and changes nothing" \
      '[ $status != 0 ] && [ "$(wc -l <"$work/report")" = 1 ] && grep -q "^failed [a-z]" "$work/report" && [ "$(listing)" = "$installed" ]'
  done
  check "the log names each failure" '[ "$(grep -c " installer: failed: " "$state/launcher.log")" = 2 ]'

  # The switch fails after the launcher has ended: the previous version
  # stays and is started again (without /R), the failure is recorded.
  mv_that_signals .current-new 0 instead
  output=$(as_player env VALDORA_INSTALLER_REPORT_FD=3 "$files/Valdora-0.1.4-linux-x86_64.run" /P /UPDATE /ARGS --server=https://local.example 2>&1 3>"$work/report")
  status=$?
  rm "$work/bin/mv"
  check "a failed switch fails the update ($output)" '[ $status = 1 ] && [ "$(cat "$work/report")" = ready ]'
  check "and leaves 0.1.3 current, without the new version" \
    '[ "$(current)" = 0.1.3 ] && [ ! -e "$root/0.1.4" ] && [ "$(listing | grep -v installed-files)" = "$(grep -v installed-files <<<"$installed")" ]'
  wait_for 10 grep -qs $'\t--server=https://local.example$' "$record"
  check "the previous launcher is started again with the arguments, as the single instance" \
    'grep -qxF "primary${tab}$root/0.1.3/bin/valdora${tab}--server=https://local.example" "$record"'
  check "the failed version is recorded for the launcher ($(cat "$state/update-failed" 2>&1))" \
    '[ "$(sed "s/^time=[0-9]*$/time=T/; s/^reason=..*/reason=R/" "$state/update-failed")" = "$(printf "version=0.1.4\ntime=T\nreason=R")" ]'
  check "and logged" 'grep -q " installer: switch failed, previous version started again: cannot switch " "$state/launcher.log"'
  check "no temporary file is left beside the record" '[ "$(ls -A "$state" | tr "\n" " ")" = "launcher.log update-failed " ]'
  ;;

temporary)
  # The unpacking folder cannot be taken first by another user: every name
  # makeself's own header would choose under /bin/sh, in a process id
  # namespace where ids start at 1, is there beforehand.
  printf '#!/bin/sh\nstat -c %%a . >"%s"\npwd -P >>"%s"\n' "$work/unpacked" "$work/unpacked" >"$work/bin/sync"
  chmod 755 "$work/bin/sync"
  pid_namespace=(unshare -p -f)
  [ "$(id -u)" = 0 ] || pid_namespace=(unshare -r -p -f)
  "${pid_namespace[@]}" bash -c 'for i in $(seq 1 100); do mkdir "$1/selfgz$i" || exit 77; done; shift; exec "$@" >/dev/null 2>&1' \
    _ "$work/tmp" env -i PATH="$work/bin:/usr/bin:/bin" HOME="$home" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
    "$files/Valdora-0.1.3-linux-x86_64.run" /P
  status=$?
  if [ $status = 77 ] || ! [ -d "$work/tmp/selfgz1" ]; then
    echo "ok - # SKIP no process id namespace here"
  else
    check "the installation succeeds whatever names are taken ($status)" '[ $status = 0 ] && [ "$(current)" = 0.1.3 ]'
    check "it unpacked into a private folder in TMPDIR ($(tr "\n" " " <"$work/unpacked"))" \
      '[ "$(sed -n 1p "$work/unpacked")" = 700 ] && [ "$(dirname "$(sed -n 2p "$work/unpacked")")" = "$(cd "$work/tmp" && pwd -P)" ]'
    check "and removed it" '[ "$(ls -A "$work/tmp" | wc -l)" = 100 ]'
  fi
  ;;

libraries)
  empty=$(listing)
  output=$(installer 0.1.6 /P 2>&1)
  check "a missing library stops the installation ($output)" '[ $? = 3 ] && [ "$(listing)" = "$empty" ]'
  check "the library is named" 'grep -q "^  libvaldora-test-missing.so.1$" <<<"$output"'
  check "with the Debian package to install" 'grep -q "^  sudo apt install zlib1g$" <<<"$output"'
  ;;

wait-limit)
  installer 0.1.3 /P >/dev/null || { echo "FAIL - the first install"; exit 1; }
  installed=$(listing)
  start_running_launcher 120000
  # Counted from its "ready", when the wait begins: unpacking before it
  # takes long on a loaded machine.
  as_player env VALDORA_INSTALLER_REPORT_FD=3 "$files/Valdora-0.1.4-linux-x86_64.run" /P /UPDATE /R >"$work/output" 2>&1 3>"$work/report" &
  updating=$!
  wait_for 240 [ -s "$work/report" ]
  started=$SECONDS
  wait $updating
  status=$?
  waited=$((SECONDS - started))
  output=$(cat "$work/output")
  check "a launcher that does not end stops the update after 30 s ($waited s: $output)" '[ $status = 4 ] && [ $waited -ge 29 ] && [ $waited -le 60 ]'
  check "and nothing is changed" '[ "$(listing)" = "$installed" ]'
  check "and nothing else was started" '[ "$(grep -c "^primary\|^secondary" "$record")" = 1 ]'
  ;;

*) echo "unknown case $case_name"; exit 2 ;;
esac
finish
