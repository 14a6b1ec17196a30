# The system libraries the program needs, and the command that installs the
# missing ones on the system the installer runs on. Sourced by install.sh
# (bash); defines functions only.
#
# The program links some libraries (ldd finds them) and opens others when it
# runs, which ldd cannot see: the HTTP client and TLS libraries
# (src/site/http_library.cpp) and ICU, whose file name carries its major
# version and any version serves (src/url/unicode_library.cpp).
valdora_opened_libraries=(libcurl.so.4 libssl.so.3 libcrypto.so.3 'libicuuc.so.*')

# The libraries the dynamic linker can find here, one file name a line: the
# linker's cache, and the folders of LD_LIBRARY_PATH.
valdora_available_libraries() {
  local ldconfig folder file
  ldconfig=$(command -v ldconfig || true)
  for folder in /sbin /usr/sbin; do
    [ -n "$ldconfig" ] || { [ -x "$folder/ldconfig" ] && ldconfig=$folder/ldconfig; }
  done
  if [ -n "$ldconfig" ] && LC_ALL=C "$ldconfig" -p >/dev/null 2>&1; then
    # Only the program's own kind: "libcurl.so.4 (libc6,x86-64) => /usr/lib/...".
    LC_ALL=C "$ldconfig" -p | awk '/=>/ && /x86-64/ { print $1 }'
  else
    # No cache to ask: the usual library folders of 64-bit x86 systems.
    for folder in /lib64 /usr/lib64 /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu /lib /usr/lib; do
      for file in "$folder"/lib*.so.*; do [ -e "$file" ] && printf '%s\n' "${file##*/}"; done
    done
  fi
  local IFS=:
  for folder in ${LD_LIBRARY_PATH:-}; do
    [ -n "$folder" ] || continue
    for file in "$folder"/lib*.so.*; do [ -e "$file" ] && printf '%s\n' "${file##*/}"; done
  done
  return 0
}

# The libraries missing here, one a line: those the program links that ldd
# cannot find, then those it opens that the linker cannot find.
valdora_missing_libraries() {  # program
  LC_ALL=C ldd "$1" 2>/dev/null | sed -n 's/^[[:space:]]*\([^[:space:]]*\) => not found$/\1/p' | sort -u
  local available library
  available=$(valdora_available_libraries)
  for library in "${valdora_opened_libraries[@]}"; do
    # ICU's entry stands for any version: a number, whatever follows.
    # shellcheck disable=SC2254
    case $'\n'$available$'\n' in
      *$'\n'${library/%\*/[0-9]*}$'\n'*) ;;
      *) printf '%s\n' "$library" ;;
    esac
  done
}

# The system's package manager, from os-release's ID, then ID_LIKE: apt, dnf,
# pacman, zypper, or nothing when the system is none of theirs.
valdora_package_manager() {  # os-release file
  local ids name
  [ -r "$1" ] || return 0
  # Read, not run: only the two values, without their quotes.
  ids=$({ sed -n 's/^ID=//p' "$1"; sed -n 's/^ID_LIKE=//p' "$1"; } | tr -d "\"'" | tr -c 'a-zA-Z0-9._\n-' ' ')
  for name in $ids; do
    case $name in
      debian | ubuntu) echo apt; return 0 ;;
      fedora | rhel | centos) echo dnf; return 0 ;;
      arch) echo pacman; return 0 ;;
      opensuse* | suse | sles) echo zypper; return 0 ;;
    esac
  done
}

# Arch's package of a library, by the library's name.
valdora_arch_package() {  # library
  case $1 in
    libwebkit2gtk-4.1.so.* | libjavascriptcoregtk-4.1.so.*) echo webkit2gtk-4.1 ;;
    libgtk-3.so.* | libgdk-3.so.*) echo gtk3 ;;
    libsoup-3.0.so.*) echo libsoup3 ;;
    libglib-2.0.so.* | libgobject-2.0.so.* | libgio-2.0.so.* | libgmodule-2.0.so.*) echo glib2 ;;
    libcairo.so.* | libcairo-gobject.so.*) echo cairo ;;
    libpango*.so.*) echo pango ;;
    libgdk_pixbuf-2.0.so.*) echo gdk-pixbuf2 ;;
    libharfbuzz.so.*) echo harfbuzz ;;
    libatk-1.0.so.*) echo at-spi2-core ;;
    libsodium.so.*) echo libsodium ;;
    libbrotli*.so.*) echo brotli ;;
    libz.so.*) echo zlib ;;
    libcurl.so.*) echo curl ;;
    libssl.so.* | libcrypto.so.*) echo openssl ;;
    'libicuuc.so.*' | libicu*.so.*) echo icu ;;
    libstdc++.so.* | libgcc_s.so.*) echo gcc-libs ;;
    libc.so.* | libm.so.* | libdl.so.* | libpthread.so.*) echo glibc ;;
  esac
}

# The packages that hold the missing libraries, and the command that installs
# them, printed for the player; or only the libraries' names when the system
# is not one whose packages are known. Debian's names of the linked libraries
# come from the release's list (the packages they came from where it was built).
valdora_install_advice() {  # manager, list of "library debian-package" lines, missing library...
  local manager=$1 list=$2 library package packages=()
  shift 2
  for library in "$@"; do
    package=
    case $manager in
      apt)
        case $library in
          libcurl.so.4) package=libcurl4 ;;
          libssl.so.3 | libcrypto.so.3) package=libssl3 ;;
          'libicuuc.so.*')
            # The name carries the version this release of the system has.
            package=$(apt-cache pkgnames libicu 2>/dev/null | grep -E '^libicu[0-9]+$' | sort -V | tail -n1)
            [ -n "$package" ] || package=libicu-dev ;;
          *) [ -r "$list" ] && package=$(awk -v library="$library" '$1 == library && $2 != "-" { print $2; exit }' "$list") ;;
        esac ;;
      dnf | zypper)
        # Every shared library's package provides its name as a capability.
        case $library in
          'libicuuc.so.*') [ "$manager" = dnf ] && package=libicu || package=icu ;;
          *) package="'$library()(64bit)'" ;;
        esac ;;
      pacman) package=$(valdora_arch_package "$library") ;;
    esac
    [ -z "$package" ] || case " ${packages[*]} " in *" $package "*) ;; *) packages+=("$package") ;; esac
  done
  [ ${#packages[@]} -gt 0 ] || { echo "Install the packages of your system that hold them."; return 0; }
  echo "Install them with:"
  case $manager in
    apt) echo "  sudo apt install ${packages[*]}" ;;
    dnf) echo "  sudo dnf install ${packages[*]}" ;;
    pacman) echo "  sudo pacman -S --needed ${packages[*]}" ;;
    zypper) echo "  sudo zypper install ${packages[*]}" ;;
  esac
}
