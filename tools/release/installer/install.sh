#!/bin/bash
# The per-user installer's own step: makeself has checked the archive's
# checksum and unpacked it into a temporary folder, and runs this script there
# with the player's arguments.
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
#   $XDG_DATA_HOME/valdora/installed-files    what valdora-uninstall removes
# The player's data (window state, cookies, local storage) lives in folders
# named after the application identifier and is never touched here.
#
# Until the switch nothing the installed launcher uses has changed; a new
# version folder is made under a temporary name and renamed when complete.
# Anything an interrupted installation left is removed by the next one.
#
# Exit status: 0 installed; 1 failed (nothing changed); 2 unknown argument;
# 3 system libraries missing; 4 the launcher is still running.
set -u
umask 022
payload=$(pwd -P)
# product, version, identifier, program (the program's path in the tree)
. "$payload/tree/share/valdora/release.conf"
. "$payload/tree/share/valdora/instance-lock.sh"

quiet=0
questions=1
update=0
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
      exit 2 ;;
  esac
  shift
done

say() { [ $quiet = 1 ] || printf '%s\n' "$*"; }
fail() {
  printf '%s installer: %s\n' "$product" "$*" >&2
  exit 1
}

[ -n "${HOME:-}" ] && [ "${HOME#/}" != "$HOME" ] || fail "HOME is not set to an absolute path."
# A relative value is ignored, as the XDG base-directory rules say.
data_home=${XDG_DATA_HOME:-}
[ "${data_home#/}" != "$data_home" ] || data_home=$HOME/.local/share
bin_home=$HOME/.local/bin
root=$data_home/valdora
case "$root$bin_home" in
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

# What is already there must be ours (or absent): a file of the same name
# that the player made is never overwritten. Ours: a link into the program's
# folder, or a path an earlier installation recorded.
ours() {  # path
  [ -e "$1" ] || [ -L "$1" ] || return 0
  if [ -L "$1" ]; then
    case $(readlink "$1") in "$root"/*) return 0 ;; esac
  fi
  [ -f "$record" ] && awk -F '\t' -v path="$1" '$1 != "folder" && $2 == path { found = 1 } END { exit !found }' "$record"
}
icons=()
while IFS= read -r icon; do icons+=("${icon#"$payload/tree/"}"); done < <(find "$payload/tree/share/icons" -name "$identifier.png" | LC_ALL=C sort)
for path in "$bin_home/valdora" "$bin_home/valdora-uninstall" "$desktop_entry"; do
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

# Leftovers of an interrupted installation: unfinished folders, a link that
# was never switched, and versions that are no longer current.
current_name=
[ -L "$root/current" ] && current_name=$(readlink "$root/current")
for leftover in "$root"/.new-* "$root"/.current-*; do
  [ -e "$leftover" ] || [ -L "$leftover" ] || continue
  rm -rf -- "$leftover"
done
for folder in "$root"/*/; do
  name=$(basename "$folder")
  [ -d "$root/$name" ] && [ ! -L "$root/$name" ] && [ "$name" != "$current_name" ] || continue
  rm -rf -- "${root:?}/$name"
done

# The new version's folder: the version's name, or, when that version is the
# current one (installed again), the name with a number.
name=$version
number=1
while [ -e "$root/$name" ]; do number=$((number + 1)); name=${version}_$number; done

staging=
switched=0
on_exit() {
  status=$?
  if [ $switched = 0 ]; then
    [ -n "$staging" ] && rm -rf -- "$staging"
    [ -d "$root/$name" ] && [ "$name" != "$current_name" ] && rm -rf -- "${root:?}/$name"
    [ -n "${new_entry:-}" ] && rm -f -- "$new_entry"
    rm -f -- "$root/.new-record"
  fi
  exit $status
}
trap on_exit EXIT
trap 'exit 1' HUP INT TERM

say "Installing $product $version into $root"
staging=$(mktemp -d "$root/.new-XXXXXX") || fail "cannot write in $root (is the disk full?). Nothing was installed."
cp -R "$payload/tree/." "$staging/" 2>/dev/null || fail "cannot copy the program into $root (is the disk full?). Nothing was installed."
chmod -R u=rwX,go=rX "$staging" || fail "cannot set the permissions in $root. Nothing was installed."
# On disk before anything points at it.
sync -f "$staging" 2>/dev/null
mv -T "$staging" "$root/$name" || fail "cannot write in $root. Nothing was installed."
staging=

# The menu entry starts the current version's program. Its Exec is quoted as
# the desktop-entry rules ask: the path in double quotes with \ " ` $ escaped,
# every \ then doubled again for the file, and % written %%.
exec_path=$root/current/$program
quoted=$(printf '%s' "$exec_path" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
make_folder "$(dirname "$desktop_entry")" && make_folder "$bin_home" || fail "cannot make the folders for the menu entry and the command. Nothing was installed."
new_entry=$(mktemp "$(dirname "$desktop_entry")/.$identifier.XXXXXX") || fail "cannot write the menu entry (is the disk full?). Nothing was installed."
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

# The record of what is installed, with the folders any installation made.
new_record=$root/.new-record
{
  [ -f "$record" ] && awk -F '\t' '$1 == "folder"' "$record"
  for folder in "${made_folders[@]}"; do printf 'folder\t%s\n' "$folder"; done
} | awk '!seen[$0]++' >"$new_record" || fail "cannot write in $root (is the disk full?). Nothing was installed."
for ((i = 0; i < ${#links[@]}; i += 2)); do printf 'link\t%s\t%s\n' "${links[i]}" "${links[i + 1]}"; done >>"$new_record" \
  && printf 'file\t%s\t%s\n' "$desktop_entry" "$(sha256sum <"$new_entry" | cut -d' ' -f1)" >>"$new_record" \
  || fail "cannot write in $root (is the disk full?). Nothing was installed."

# An update waits here, with the new version unpacked, for the launcher that
# started it to end; the lock is then held until the switch is made.
if [ $update = 1 ] && [ -n "$instance_lock" ] && [ -e "$instance_lock" ]; then
  exec 9<"$instance_lock" || fail "cannot open the launcher's lock $instance_lock. Nothing was changed."
  say "Waiting for the running launcher to end"
  flock -w 30 9 || { echo "$product installer: the running launcher did not end within 30 s; nothing was changed." >&2; exit 4; }
fi

# The switch: the links and the menu entry first (they reach the program
# through `current`, which still names the installed version), then
# `current` itself, in one rename.
for ((i = 0; i < ${#links[@]}; i += 2)); do
  link=${links[i]}
  ln -sfn "${links[i + 1]}" "$link.valdora-new" && mv -T "$link.valdora-new" "$link" \
    || { rm -f "$link.valdora-new"; fail "cannot make the link $link; the installed version is unchanged."; }
done
mv -T "$new_entry" "$desktop_entry" || fail "cannot write the menu entry $desktop_entry."
new_entry=
mv -T "$new_record" "$record" || fail "cannot write $record."
ln -sfn "$name" "$root/.current-new" && mv -T "$root/.current-new" "$root/current" \
  || fail "cannot switch $root/current to $name; the installed version is unchanged."
switched=1
sync -f "$root" 2>/dev/null

# The launcher's lock is the new launcher's from here on; it starts before
# the previous version is removed (nothing points at that any more), without
# the installation's own lock.
exec 9<&-
started=1
if [ $restart = 1 ]; then
  (cd "$HOME" || cd /; env -u ARCHIVE_DIR -u USER_PWD setsid -f "$root/current/$program" "${launch_arguments[@]}" </dev/null >/dev/null 2>&1 8>&-) \
    || started=0
fi
if [ -n "$current_name" ] && [ "$current_name" != "$name" ] && [ -d "$root/$current_name" ]; then
  rm -rf -- "${root:?}/$current_name"
fi
exec 8>&-

# The installer the launcher downloaded lives in a private folder of its own
# (ARCHIVE_DIR and USER_PWD come from makeself).
if [ $update = 1 ]; then
  downloaded=${ARCHIVE_DIR:-}
  [ "${downloaded#/}" != "$downloaded" ] || downloaded=${USER_PWD:-}/$downloaded
  case $(basename "$downloaded") in
    valdora-update-*) rm -f -- "$downloaded/$product-$version-installer" && rmdir -- "$downloaded" 2>/dev/null ;;
  esac
fi

[ $started = 1 ] || fail "$product $version is installed, but could not be started."
say "$product $version is installed: start it from the menu or with $bin_home/valdora;"
say "remove it with $bin_home/valdora-uninstall."
exit 0
