// The platform-neutral half of the installer hand-over: what the downloaded
// bytes are, where they are written, and the arguments the installer gets.
#pragma once

#include "common/result.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace valdora::update {

enum class InstallerFormat {
    Zip, // "PK" with 3 4, 5 6 or 7 8: the installer is inside
    WindowsSetup, // "MZ"
    Msi, // the compound-file signature D0 CF 11 E0 A1 B1 1A E1
    HostExecutable, // an ELF program, or a script starting with "#!"
    DebianPackage, // an ar archive whose first member is "debian-binary"
};

// Recognises the bytes by their first bytes, or fails with "invalid updater
// binary format".
Result<InstallerFormat> detect_installer_format(std::string_view bytes);

// Whether this system can run it: a program of this system or a Debian
// package. Another system's installer is never written or started.
bool installable_here(InstallerFormat);

// The first file of a zip archive that is itself an installer (not another
// archive), uncompressed. Stored and deflated entries are read.
Result<std::string> installer_from_zip(std::string_view archive);

// "<product>-<version>-installer" with ".exe", ".msi" or ".deb" (by which
// the desktop knows a package); a host executable has no extension.
std::string installer_file_name(std::string_view product, std::string_view version, InstallerFormat);

struct WrittenInstaller {
    std::string folder; // private to this user (0700), made for this installer only
    std::string path;
};

// Writes the bytes into a new private folder under the temporary folder
// ($TMPDIR, else /tmp) as a file created exclusively, executable for its
// owner only when it is a host executable.
Result<WrittenInstaller> write_installer(std::string_view bytes, std::string_view file_name, InstallerFormat);

// Removes what write_installer made.
void remove_installer(WrittenInstaller const&);

// The installer's arguments: the install mode's switch ("passive" "/P",
// "quiet" "/S", "basicUi" none), "/UPDATE", "/R", "/ARGS", then the
// program's own arguments (without the program's path), each one entry.
std::vector<std::string> installer_arguments(std::string_view install_mode, std::span<std::string const> program_arguments);

}
