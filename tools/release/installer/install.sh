#!/bin/bash
# The per-user installer's own step: makeself has checked the archive's
# checksum and unpacked it into a private temporary folder, and runs this
# script there with the player's arguments.
#
#   Valdora-<version>-linux-x86_64.run [/P | /S] [/UPDATE] [/R] [/ARGS argument...]
#
#   /P       no questions (the launcher's updates use it)
#   /S       no questions and no messages but errors
#   /UPDATE  an update of a running launcher: wait, at most 30 s, until it has
#            ended and its single-instance lock is free
#   /R       start the launcher once installed
#   /ARGS    the rest are the arguments to start the launcher with
#
# It installs for this user only, without root:
#   $XDG_DATA_HOME/valdora/<version>/     the program and its files
#   $XDG_DATA_HOME/valdora/current        a link to the version in use,
#                                         switched in one rename, last
#   ~/.local/bin/valdora, valdora-uninstall   links through `current`
#   $XDG_DATA_HOME/applications/<id>.desktop  the menu entry
#   $XDG_DATA_HOME/icons/hicolor/<size>/apps/<id>.png   links through `current`
#   ~/.local/share/man/man6/valdora.6.gz      a link through `current`, where
#                                         man looks for ~/.local/bin's pages
#   $XDG_DATA_HOME/valdora/installed-files    what valdora-uninstall removes
# The player's data (window state, cookies, local storage) lives in folders
# named after the application identifier and is never touched here, nor is
# anything else of the player's in these folders. No folder another user
# could change is used.
#
# Until the switch nothing the installed launcher uses has changed; a new
# version folder is made under a temporary name and renamed when complete.
# Anything an interrupted installation left is removed by the next one.
#
# A launcher that starts an update passes a descriptor in
# VALDORA_INSTALLER_REPORT_FD. Once everything is prepared and checked,
# before the launcher must end, one line is written to it: "ready", or
# "failed <reason>" when nothing was changed. When the switch then fails,
# the previous version stays and is started again. The result goes to the
# launcher's log ($XDG_STATE_HOME/valdora/launcher.log), and a failed update
# to $XDG_STATE_HOME/valdora/update-failed, so the launcher does not hand
# the same version over again at once.
#
# Exit status: 0 installed; 1 failed (nothing changed); 2 unknown argument;
# 3 system libraries missing; 4 the launcher is still running.
set -u
umask 022
payload=$(pwd -P)
# product, version, identifier, program (the program's path in the tree)
. "$payload/tree/share/valdora/release.conf"
. "$payload/tree/share/valdora/instance-lock.sh"

# The launcher's descriptor, moved above the ones this script uses.
report_fd=
case ${VALDORA_INSTALLER_REPORT_FD:-} in
  '' | *[!0-9]*) ;;
  *)
    if [ "$VALDORA_INSTALLER_REPORT_FD" -gt 2 ] && { exec {report_fd}>&"$VALDORA_INSTALLER_REPORT_FD"; } 2>/dev/null; then
      exec {VALDORA_INSTALLER_REPORT_FD}>&-
    else
      report_fd=
    fi ;;
esac
unset VALDORA_INSTALLER_REPORT_FD
report() {  # the one line for the launcher
  [ -n "$report_fd" ] || return 0
  # A launcher that is gone already must not end this script.
  trap '' PIPE
  printf '%s\n' "${1//$'\n'/ }" >&"$report_fd" 2>/dev/null
  trap - PIPE
  exec {report_fd}>&-
  report_fd=
}

# The launcher's state folder: its log and the record of a failed update.
# Used only when it is the player's own, like the data folders below; made
# only for an update (an installation by hand that fails leaves nothing).
state=
state_folder() {
  if [ -z "$state" ]; then
    local state_home=${XDG_STATE_HOME:-}
    [ "${state_home#/}" != "$state_home" ] || state_home=${HOME:-}/.local/state
    [ "${state_home#/}" != "$state_home" ] || return 1
    state=$state_home/valdora
    [ -e "$state" ] || [ -L "$state" ] || [ $update = 0 ] || { mkdir -p -- "$state_home" && mkdir -m 700 -- "$state"; } 2>/dev/null
  fi
  [ -d "$state" ] && trusted_folder "$state"
}
log() {
  state_folder && printf '%s installer: %s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "${1//$'\n'/ }" >>"$state/launcher.log" 2>/dev/null
}
record_failed_update() {  # reason
  state_folder || return
  local temporary
  temporary=$(mktemp "$state/.update-failed.XXXXXX" 2>/dev/null) || return
  if printf 'version=%s\ntime=%s\nreason=%s\n' "$version" "$(date +%s)" "${1//$'\n'/ }" >"$temporary"; then
    mv -f -- "$temporary" "$state/update-failed" || rm -f -- "$temporary"
  else
    rm -f -- "$temporary"
  fi
}

# The user's private group (user private groups, with umask 002, as Debian
# 13's login gives): named as the user, no member listed and no other user's
# primary group. Its write bit lets no one else in. Empty when there is none.
private_group=unknown
user_private_group() {
  if [ "$private_group" = unknown ]; then
    private_group=
    local gid user entry members others
    gid=$(id -g) && user=$(id -un) || return 0
    entry=$(getent group "$gid") || return 0
    IFS=: read -r _ _ _ members <<<"$entry"
    others=$(getent passwd | awk -F: -v gid="$gid" -v user="$user" '$4 == gid && $1 != user' | head -n 1)
    if [ "${entry%%:*}" = "$user" ] && [ -z "$members" ] && [ -z "$others" ]; then
      private_group=$gid
    fi
  fi
  [ -n "$private_group" ]
}

# A folder is trusted when no other user can change what is in it: it and
# every folder above it up to the home folder are this user's, not links,
# and not writable by others, nor by the group unless it is the user's
# private group. A folder of root's that only root can write in is trusted
# with everything above it. The first folder that fails is in `untrusted`.
untrusted=
trusted_folder() {  # folder
  local folder=$1 mode home=${HOME%/}
  while [ -n "$folder" ] && [ "$folder" != / ] && [ "$folder" != "$home" ]; do
    if [ -e "$folder" ] || [ -L "$folder" ]; then
      untrusted=$folder
      [ -d "$folder" ] && [ ! -L "$folder" ] || return 1
      mode=$(stat -c %a -- "$folder") || return 1
      [ $((0$mode & 002)) = 0 ] || return 1
      if [ $((0$mode & 020)) != 0 ]; then
        [ -O "$folder" ] && user_private_group && [ "$(stat -c %g -- "$folder")" = "$private_group" ] || return 1
      fi
      if [ ! -O "$folder" ]; then
        [ "$(stat -c %u -- "$folder")" = 0 ] || return 1
        break
      fi
    fi
    folder=$(dirname -- "$folder")
  done
  untrusted=
}

# Set on the way; the exit handler reports and cleans up by them.
stage=checks  # checks, then ready (only the switch is left), then switched
failure=
restart_previous=0
staging=
name=
new_entry=
new_links=()
record_state=  # "kept" (the record before this installation is .old-record) or "made"
holding=0  # the installation's lock: the names below in the data folder are this run's
on_exit() {
  local status=$? current_now=
  trap '' HUP INT TERM
  if [ $holding = 1 ] && [ $stage != switched ]; then
    [ -n "$staging" ] && rm -rf -- "$staging"
    # Decided by what `current` names, not by how far this script got.
    [ -L "${root:-}/current" ] && current_now=$(readlink "$root/current")
    [ -n "$name" ] && [ "$name" != "$current_now" ] && [ -d "$root/$name" ] && rm -rf -- "${root:?}/$name"
    [ -n "$new_entry" ] && rm -f -- "$new_entry"
    for link in "${new_links[@]}"; do [ -L "$link" ] && rm -f -- "$link"; done
    [ -L "${root:-}/.current-new" ] && rm -f -- "$root/.current-new"
    case $record_state in
      kept) mv -T "$root/.old-record" "$record" ;;
      made) rm -f -- "$record" ;;
    esac
  fi
  [ $holding = 1 ] && rm -f -- "$root/.new-record" "$root/.old-record"
  if [ $status = 0 ]; then
    log "installed $version"
  else
    if [ -z "$failure" ]; then
      case $status in
        2) failure="unknown argument" ;;
        3) failure="system libraries are missing" ;;
        4) failure="the launcher is still running" ;;
        *) failure="the installation stopped" ;;
      esac
    fi
    if [ $stage = checks ]; then
      report "failed $failure"
      log "failed: $failure"
    elif [ $restart_previous = 1 ]; then
      # Recorded before the previous launcher starts, so that it finds the
      # record and does not fetch the same release again at once.
      record_failed_update "$failure"
      if start_launcher; then
        log "switch failed, previous version started again: $failure"
      else
        log "failed: $failure"
      fi
    else
      log "failed: $failure"
      [ $stage = ready ] && [ $update = 1 ] && record_failed_update "$failure"
    fi
  fi
  [ $update = 1 ] && [ $stage != checks ] && remove_download
  exit $status
}
update=0
trap on_exit EXIT
trap 'exit 1' HUP INT TERM

quiet=0
questions=1
restart=0
launch_arguments=()
while [ $# -gt 0 ]; do
  case $1 in
    /P) questions=0 ;;
    /S) questions=0; quiet=1 ;;
    /UPDATE) update=1 ;;
    /R) restart=1 ;;
    /ARGS) shift; launch_arguments=("$@"); break ;;
    *)
      echo "$product installer: unknown argument '$1'; nothing was installed." >&2
      echo "Arguments: /P (no questions), /S (silent), /UPDATE (wait for the running launcher), /R (start it afterwards), /ARGS followed by its arguments." >&2
      failure="unknown argument '$1'"
      exit 2 ;;
  esac
  shift
done

say() { [ $quiet = 1 ] || printf '%s\n' "$*"; }
# The message says what was left as it was; the launcher is told the reason
# without that.
fail() {
  printf '%s installer: %s\n' "$product" "$*" >&2
  failure=$*
  failure=${failure% Nothing was installed.}
  failure=${failure% Nothing was changed.}
  failure=${failure%.}
  exit 1
}

[ -n "${HOME:-}" ] && [ "${HOME#/}" != "$HOME" ] || fail "HOME is not set to an absolute path."
# A relative value is ignored, as the XDG base-directory rules say.
data_home=${XDG_DATA_HOME:-}
[ "${data_home#/}" != "$data_home" ] || data_home=$HOME/.local/share
bin_home=$HOME/.local/bin
# man finds the pages of a folder on PATH in its ../share/man, whatever
# XDG_DATA_HOME says.
manual_page=$HOME/.local/share/man/man6/valdora.6.gz
root=$data_home/valdora
case "$root$bin_home$manual_page" in
  *$'\n'* | *$'\t'*) fail "the home or data folder's name holds a line break or a tab, which this installer does not support." ;;
esac
desktop_entry=$data_home/applications/$identifier.desktop
record=$root/installed-files

# --- Checks that change nothing ---------------------------------------------

# Every library the program needs must be on this system.
. "$payload/system-libraries.sh"
missing=()
while IFS= read -r library; do missing+=("$library"); done < <(valdora_missing_libraries "$payload/tree/$program")
if [ ${#missing[@]} -gt 0 ]; then
  {
    echo "$product $version cannot be installed: these system libraries are missing:"
    printf '  %s\n' "${missing[@]}"
    valdora_install_advice "$(valdora_package_manager /etc/os-release)" "$payload/tree/share/valdora/libraries" "${missing[@]}"
    echo "Nothing was installed."
  } >&2
  exit 3
fi

instance_lock=$(instance_lock_path)

# Every folder written in, or made a folder in, must be the player's alone.
icons=()
while IFS= read -r icon; do icons+=("${icon#"$payload/tree/"}"); done < <(find "$payload/tree/share/icons" -name "$identifier.png" | LC_ALL=C sort)
# A release without the manual page links none.
[ -f "$payload/tree/share/man/man6/valdora.6.gz" ] || manual_page=
for folder in "$root" "$(dirname "$desktop_entry")" "$bin_home" ${manual_page:+"$(dirname "$manual_page")"}; do
  trusted_folder "$folder" || fail "$untrusted is a link, another user's, or writable by others, so it is not used; use a folder of your own. Nothing was installed."
done
for icon in "${icons[@]}"; do
  trusted_folder "$(dirname "$data_home/${icon#share/}")" || fail "$untrusted is a link, another user's, or writable by others, so it is not used; use a folder of your own. Nothing was installed."
done

# The record, one entry a line, fields split by tabs: "link", path, target;
# "file", path, SHA-256; "folder", path (a folder an installation made);
# "version", name (a version folder in the data folder). Read as it is,
# without a reader that interprets backslashes.
recorded() {  # kind, path or name
  local kind path value
  [ -f "$record" ] || return 1
  while IFS=$'\t' read -r kind path value; do
    [ "$kind" = "$1" ] && [ "$path" = "$2" ] && return 0
  done <"$record"
  return 1
}
recorded_versions() {
  local kind path value
  [ -f "$record" ] || return 0
  while IFS=$'\t' read -r kind path value; do
    [ "$kind" = version ] && printf '%s\n' "$path"
  done <"$record"
}

# What is already there must be ours (or absent): a file of the same name
# that the player made is never overwritten. Ours: a link into the program's
# folder, or a path an earlier installation recorded.
ours() {  # path
  [ -e "$1" ] || [ -L "$1" ] || return 0
  if [ -L "$1" ]; then
    case $(readlink "$1") in "$root"/*) return 0 ;; esac
  fi
  recorded link "$1" || recorded file "$1"
}
for path in "$bin_home/valdora" "$bin_home/valdora-uninstall" "$desktop_entry" ${manual_page:+"$manual_page"}; do
  ours "$path" || fail "$path is already there and is not $product's; move it away and run the installer again. Nothing was installed."
done
for icon in "${icons[@]}"; do
  ours "$data_home/${icon#share/}" || fail "$data_home/${icon#share/} is already there and is not $product's; move it away and run the installer again. Nothing was installed."
done
if [ -e "$root/current" ] && [ ! -L "$root/current" ]; then
  fail "$root/current is not a link; move it away and run the installer again. Nothing was installed."
fi

# Anything else is never installed from under a running launcher, and holds
# its lock from here on, so that none starts until the switch is made.
if [ $update = 0 ] && [ -n "$instance_lock" ] && [ -e "$instance_lock" ]; then
  exec 9<"$instance_lock" || fail "cannot open the launcher's lock $instance_lock. Nothing was installed."
  flock -n 9 || { echo "$product is running: close it and run the installer again. Nothing was installed." >&2; exit 4; }
fi

if [ $questions = 1 ] && [ -t 0 ]; then
  printf 'Install %s %s for %s into %s? [Y/n] ' "$product" "$version" "$(id -un)" "$root"
  read -r answer || answer=n
  case $answer in '' | [Yy]*) ;; *) echo "Nothing was installed."; exit 1 ;; esac
fi

# --- The installation ---------------------------------------------------------

# Folders made here are recorded, so that uninstalling removes them again.
made_folders=()
make_folder() {
  local folder=$1 missing_parents=()
  while [ ! -d "$folder" ]; do missing_parents=("$folder" "${missing_parents[@]}"); folder=$(dirname "$folder"); done
  for folder in "${missing_parents[@]}"; do
    mkdir "$folder" 2>/dev/null || [ -d "$folder" ] || return 1
    made_folders+=("$folder")
  done
}

make_folder "$root" || fail "cannot make the folder $root. Nothing was installed."
# One installation at a time.
exec 8>>"$root/.lock" || fail "cannot write in $root. Nothing was installed."
flock -n 8 || fail "another installation of $product is running."
holding=1

# Leftovers of an interrupted installation, all of them named by this
# installer: unfinished folders, a link or record that was never switched,
# temporary links and menu entries, and versions the record lists that are
# no longer current. Nothing else in these folders is touched.
current_name=
[ -L "$root/current" ] && current_name=$(readlink "$root/current")
remove_leftovers() {
  local leftover
  for leftover in "$root"/.new-?????? "$root/.current-new" "$root/.new-record" "$root/.old-record" \
    "$(dirname "$desktop_entry")/.$identifier.valdora-new-"?????? \
    "$bin_home/valdora.valdora-new" "$bin_home/valdora-uninstall.valdora-new" ${manual_page:+"$manual_page.valdora-new"}; do
    [ -e "$leftover" ] || [ -L "$leftover" ] || continue
    rm -rf -- "$leftover"
  done
  for icon in "${icons[@]}"; do
    leftover=$data_home/${icon#share/}.valdora-new
    [ -L "$leftover" ] && rm -f -- "$leftover"
  done
  while IFS= read -r leftover; do
    case $leftover in '' | . | .. | */* | current | installed-files) continue ;; esac
    [ "$leftover" != "$current_name" ] && [ -d "$root/$leftover" ] && [ ! -L "$root/$leftover" ] && rm -rf -- "${root:?}/$leftover"
  done < <(recorded_versions)
}
remove_leftovers

# The new version's folder: the version's name, or, when that version is the
# current one (installed again), the name with a number.
name=$version
number=1
while [ -e "$root/$name" ]; do number=$((number + 1)); name=${version}_$number; done

# The record: the folders any installation made, the version folders that
# are there, and what this installation puts in place.
write_record() {  # file, versions...
  local file=$1 folder version_name
  shift
  {
    [ -f "$record" ] && awk -F '\t' '$1 == "folder"' "$record"
    for folder in "${made_folders[@]}"; do printf 'folder\t%s\n' "$folder"; done
  } | awk '!seen[$0]++' >"$file" || return 1
  for version_name in "$@"; do printf 'version\t%s\n' "$version_name"; done >>"$file"
}

say "Installing $product $version into $root"
staging=$(mktemp -d "$root/.new-XXXXXX") || fail "cannot write in $root (is the disk full?). Nothing was installed."
cp -R "$payload/tree/." "$staging/" 2>/dev/null || fail "cannot copy the program into $root (is the disk full?). Nothing was installed."
chmod -R u=rwX,go=rX "$staging" || fail "cannot set the permissions in $root. Nothing was installed."
# On disk before anything points at it.
sync -f "$staging" 2>/dev/null
# Listed before it takes its name, so that whatever stops this installation
# the folder is known as one of ours; a failure puts the record back.
pending_versions=("$name")
[ -n "$current_name" ] && [ -d "$root/$current_name" ] && pending_versions=("$current_name" "$name")
if [ -f "$record" ]; then
  cp -p -- "$record" "$root/.old-record" && record_state=kept \
    && { cat "$record" && printf 'version\t%s\n' "$name"; } >"$root/.new-record" && mv -T "$root/.new-record" "$record"
else
  write_record "$root/.new-record" "${pending_versions[@]}" && record_state=made && mv -T "$root/.new-record" "$record"
fi || fail "cannot write in $root (is the disk full?). Nothing was installed."
mv -T "$staging" "$root/$name" || fail "cannot write in $root. Nothing was installed."
staging=

# The menu entry starts the current version's program. Its Exec is quoted as
# the desktop-entry rules ask: the path in double quotes with \ " ` $ escaped,
# every \ then doubled again for the file, and % written %%.
exec_path=$root/current/$program
quoted=$(printf '%s' "$exec_path" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
make_folder "$(dirname "$desktop_entry")" && make_folder "$bin_home" || fail "cannot make the folders for the menu entry and the command. Nothing was installed."
new_entry=$(mktemp "$(dirname "$desktop_entry")/.$identifier.valdora-new-XXXXXX") || fail "cannot write the menu entry (is the disk full?). Nothing was installed."
while IFS= read -r line; do
  case $line in
    Exec=*) printf 'Exec="%s"\n' "$quoted" ;;
    *) printf '%s\n' "$line" ;;
  esac
done <"$root/$name/share/applications/$identifier.desktop" >"$new_entry" \
  && chmod 644 "$new_entry" || fail "cannot write the menu entry (is the disk full?). Nothing was installed."

links=("$bin_home/valdora" "$root/current/$program" "$bin_home/valdora-uninstall" "$root/current/bin/valdora-uninstall")
for icon in "${icons[@]}"; do
  make_folder "$(dirname "$data_home/${icon#share/}")" || fail "cannot make the folder for $data_home/${icon#share/}. Nothing was installed."
  links+=("$data_home/${icon#share/}" "$root/current/$icon")
done
if [ -n "$manual_page" ]; then
  make_folder "$(dirname "$manual_page")" || fail "cannot make the folder for $manual_page. Nothing was installed."
  links+=("$manual_page" "$root/current/share/man/man6/valdora.6.gz")
fi
# Each link is made beside its place first, under a name of ours.
for ((i = 0; i < ${#links[@]}; i += 2)); do
  new_links+=("${links[i]}.valdora-new")
  ln -sfn "${links[i + 1]}" "${links[i]}.valdora-new" || fail "cannot make the link ${links[i]}. Nothing was installed."
done

new_record=$root/.new-record
write_record "$new_record" "${pending_versions[@]}" \
  && for ((i = 0; i < ${#links[@]}; i += 2)); do printf 'link\t%s\t%s\n' "${links[i]}" "${links[i + 1]}"; done >>"$new_record" \
  && printf 'file\t%s\t%s\n' "$desktop_entry" "$(sha256sum <"$new_entry" | cut -d' ' -f1)" >>"$new_record" \
  || fail "cannot write in $root (is the disk full?). Nothing was installed."

# Everything is prepared: the launcher that started this may end now.
report ready
stage=ready

# An update waits here, with the new version unpacked, for the launcher that
# started it to end; the lock is then held until the switch is made.
if [ $update = 1 ] && [ -n "$instance_lock" ] && [ -e "$instance_lock" ]; then
  exec 9<"$instance_lock" || fail "cannot open the launcher's lock $instance_lock. Nothing was changed."
  say "Waiting for the running launcher to end"
  flock -w 30 9 || { echo "$product installer: the running launcher did not end within 30 s; nothing was changed." >&2; failure="the running launcher did not end within 30 s"; exit 4; }
fi

# Starts what `current` names with the launch arguments, without this
# installation's locks.
start_launcher() {
  exec 9<&- 8>&-
  # After an update the launcher gets its own temporary folder back: the one
  # this installer ran in is removed.
  local own=()
  if [ -n "${VALDORA_LAUNCHER_TMPDIR+set}" ]; then
    if [ -n "$VALDORA_LAUNCHER_TMPDIR" ]; then own=("TMPDIR=$VALDORA_LAUNCHER_TMPDIR"); else own=(-u TMPDIR); fi
  fi
  (cd "$HOME" || cd /; env -u ARCHIVE_DIR -u USER_PWD -u VALDORA_LAUNCHER_TMPDIR "${own[@]}" setsid -f "$root/current/$program" "${launch_arguments[@]}" </dev/null >/dev/null 2>&1)
}

# The installer the launcher downloaded lives in a private folder of its own
# (ARCHIVE_DIR and USER_PWD come from makeself), with the temporary folder
# the launcher gave; they go once makeself, which runs this, has ended.
remove_download() {
  local downloaded=${ARCHIVE_DIR:-} temporary=${TMPDIR:-}
  [ "${downloaded#/}" != "$downloaded" ] || downloaded=${USER_PWD:-}/$downloaded
  case $(basename -- "$downloaded") in valdora-update-*) ;; *) return 0 ;; esac
  [ -O "$downloaded" ] && [ ! -L "$downloaded" ] || return 0
  rm -f -- "$downloaded/$product-$version-installer"
  case $temporary in "$downloaded"/*) ;; *) temporary= ;; esac
  (
    cd / && exec setsid -f bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 0.1; done; [ -z "$3" ] || rmdir -- "$3"; rmdir -- "$2"' \
      _ "$PPID" "$downloaded" "$temporary" </dev/null >/dev/null 2>&1 8>&- 9>&-
  )
}

# The switch: the links and the menu entry first (they reach the program
# through `current`, which still names the installed version), then
# `current` itself, in one rename. Signals wait until it is made: the exit
# handler must not find it half done.
restart_previous=$update
[ -n "$current_name" ] || restart_previous=0
trap '' HUP INT TERM
for ((i = 0; i < ${#links[@]}; i += 2)); do
  mv -T "${links[i]}.valdora-new" "${links[i]}" || fail "cannot make the link ${links[i]}; the installed version is unchanged."
done
mv -T "$new_entry" "$desktop_entry" || fail "cannot write the menu entry $desktop_entry."
new_entry=
mv -T "$new_record" "$record" || fail "cannot write $record."
# It matches the menu entry now in place; a version it lists that is not
# there is passed over.
record_state=
ln -sfn "$name" "$root/.current-new" && mv -T "$root/.current-new" "$root/current" \
  || fail "cannot switch $root/current to $name; the installed version is unchanged."
stage=switched
restart_previous=0
trap 'exit 1' HUP INT TERM
sync -f "$root" 2>/dev/null

# The launcher's lock is the new launcher's from here on; it starts before
# the previous version is removed (nothing points at that any more).
started=1
if [ $restart = 1 ]; then
  start_launcher || started=0
fi
exec 9<&- 8>&-
if [ -n "$current_name" ] && [ "$current_name" != "$name" ] && [ -d "$root/$current_name" ] \
  && [ "$(readlink "$root/current")" != "$current_name" ]; then
  rm -rf -- "${root:?}/$current_name"
fi

[ $started = 1 ] || fail "$product $version is installed, but could not be started."
say "$product $version is installed: start it from the menu or with $bin_home/valdora;"
say "remove it with $bin_home/valdora-uninstall."
exit 0
