# The single-instance lock file of a running launcher, found where the
# program keeps it: in $XDG_RUNTIME_DIR when that is a folder of this user
# that no one else can write in, else in the private folder
# "<identifier>-<uid>" of the temporary folder ($TMPDIR when absolute, else
# /tmp). Sourced by the installer and the uninstaller (bash); needs
# `identifier`. Prints nothing when there is no such place.

own_folder() {  # folder, permission bits that must be clear
  [ -d "$1" ] && [ ! -L "$1" ] && [ -O "$1" ] && [ $((0$(stat -c %a "$1") & $2)) -eq 0 ]
}

instance_lock_path() {
  local runtime=${XDG_RUNTIME_DIR:-} temporary=${TMPDIR:-}
  if [ "${runtime#/}" != "$runtime" ] && own_folder "$runtime" 022; then
    printf '%s\n' "$runtime/$identifier-sim"
    return
  fi
  # The installer of an update runs with a temporary folder that the
  # launcher made inside its download folder; the launcher names its own.
  [ -z "${VALDORA_LAUNCHER_TMPDIR+set}" ] || temporary=$VALDORA_LAUNCHER_TMPDIR
  [ "${temporary#/}" != "$temporary" ] || temporary=/tmp
  local folder=$temporary/$identifier-$(id -u)
  if own_folder "$folder" 077; then
    printf '%s\n' "$folder/$identifier-sim"
  fi
}
