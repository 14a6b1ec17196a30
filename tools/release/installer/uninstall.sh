#!/bin/bash
# valdora-uninstall: removes what the per-user installer installed, exactly
# as its record lists it, and nothing else. The player's data (window state,
# cookies, local storage, the web view's cache) stays unless asked.
#
#   valdora-uninstall [--yes] [--remove-data]
#
#   --yes          no question
#   --remove-data  also remove the player's data
#   --help         this text
#
# A file or link of the record that has been changed since (the player's own)
# is left in place and named. Of the data folder only the version folders
# the record lists and the installer's own files go; folders the installer
# made go when empty.
# Exit status: 0 removed; 1 failed; 2 unknown argument; 4 the launcher runs.
set -u
usage="usage: valdora-uninstall [--yes] [--remove-data]
  --yes          remove without asking
  --remove-data  also remove your data (settings, cookies, cache, log)"
self=$(readlink -f "$0")
version_folder=$(dirname "$(dirname "$self")")
root=$(dirname "$version_folder")
. "$version_folder/share/valdora/release.conf"  # product, identifier
. "$version_folder/share/valdora/instance-lock.sh"

questions=1
remove_data=0
for argument in "$@"; do
  case $argument in
    --yes) questions=0 ;;
    --remove-data) remove_data=1 ;;
    --help | -h) printf '%s\n' "$usage"; exit 0 ;;
    *) printf "valdora-uninstall: unknown argument '%s'; nothing was removed.\n%s\n" "$argument" "$usage" >&2; exit 2 ;;
  esac
done

fail() { printf 'valdora-uninstall: %s\n' "$*" >&2; exit 1; }

record=$root/installed-files
[ -f "$record" ] && [ "$(readlink "$root/current")" = "$(basename "$version_folder")" ] \
  || fail "$root does not hold a current installation of $product; nothing was removed."

# Where the program keeps the player's data (the XDG base folders).
data_home=${XDG_DATA_HOME:-}; [ "${data_home#/}" != "$data_home" ] || data_home=$HOME/.local/share
config_home=${XDG_CONFIG_HOME:-}; [ "${config_home#/}" != "$config_home" ] || config_home=$HOME/.config
cache_home=${XDG_CACHE_HOME:-}; [ "${cache_home#/}" != "$cache_home" ] || cache_home=$HOME/.cache
state_home=${XDG_STATE_HOME:-}; [ "${state_home#/}" != "$state_home" ] || state_home=$HOME/.local/state
data_folders=("$data_home/$identifier" "$config_home/$identifier" "$cache_home/$identifier" "$state_home/valdora")

if [ $questions = 1 ] && [ -t 0 ]; then
  if [ $remove_data = 1 ]; then
    printf 'Remove %s and its data (%s)? [y/N] ' "$product" "${data_folders[*]}"
  else
    printf 'Remove %s from %s? Your data stays. [y/N] ' "$product" "$root"
  fi
  read -r answer || answer=n
  case $answer in [Yy]*) ;; *) echo "Nothing was removed."; exit 1 ;; esac
fi

exec 8>>"$root/.lock" && flock -n 8 || fail "an installation of $product is running; nothing was removed."
lock=$(instance_lock_path)
if [ -n "$lock" ] && [ -e "$lock" ]; then
  exec 9<"$lock" && flock -n 9 || { echo "$product is running: close it and try again. Nothing was removed." >&2; exit 4; }
fi

kept=()
folders=()
versions=("$(basename "$version_folder")")
while IFS=$'\t' read -r kind path value; do
  case $kind in
    link)
      if [ -L "$path" ] && [ "$(readlink "$path")" = "$value" ]; then rm -f -- "$path"; elif [ -e "$path" ] || [ -L "$path" ]; then kept+=("$path"); fi
      # A link an interrupted installation made beside it.
      [ -L "$path.valdora-new" ] && rm -f -- "$path.valdora-new" ;;
    file)
      if [ -f "$path" ] && [ ! -L "$path" ] && [ "$(sha256sum <"$path" | cut -d' ' -f1)" = "$value" ]; then rm -f -- "$path"; elif [ -e "$path" ] || [ -L "$path" ]; then kept+=("$path"); fi
      # Menu entries an interrupted installation was writing.
      for leftover in "$(dirname "$path")/.$identifier.valdora-new-"??????; do
        [ -f "$leftover" ] && [ ! -L "$leftover" ] && rm -f -- "$leftover"
      done ;;
    folder) folders+=("$path") ;;
    version) versions+=("$path") ;;
  esac
done <"$record"
# The data folder: the versions, then the installer's own names.
for name in "${versions[@]}"; do
  case $name in '' | . | .. | */*) continue ;; esac
  [ -d "$root/$name" ] && [ ! -L "$root/$name" ] && rm -rf -- "${root:?}/$name"
done
for leftover in "$root"/.new-?????? "$root/.current-new" "$root/.new-record" "$root/.old-record" "$root/current" "$record" "$root/.lock"; do
  [ -e "$leftover" ] || [ -L "$leftover" ] || continue
  rm -rf -- "$leftover"
done
rmdir -- "$root" 2>/dev/null
# Deepest first; a folder that holds anything else stays.
printf '%s\n' "${folders[@]}" | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2- | while IFS= read -r folder; do
  rmdir -- "$folder" 2>/dev/null
done

if [ $remove_data = 1 ]; then
  rm -rf -- "${data_folders[@]}"
  echo "$product and its data are removed."
else
  echo "$product is removed."
  for folder in "${data_folders[@]}"; do
    [ -e "$folder" ] && echo "Your data stays in $folder."
  done
fi
[ -d "$root" ] && echo "Files of your own stay in $root."
if [ ${#kept[@]} -gt 0 ]; then
  echo "Changed since the installation, so left in place:"
  printf '  %s\n' "${kept[@]}"
fi
exit 0
