// The platform-neutral half of the installer hand-over: what the downloaded
// bytes are, where they are written, and the arguments the installer gets.
#pragma once

#include "common/result.h"

#include <chrono>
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
// package; on Windows a setup program or an MSI package. Another system's
// installer is never written or started.
bool installable_here(InstallerFormat);

// The first file of a zip archive that is itself an installer (not another
// archive), uncompressed. Stored and deflated entries are read.
Result<std::string> installer_from_zip(std::string_view archive);

// "<product>-<version>-installer" with ".exe", ".msi" or ".deb" (by which
// the desktop knows a package); a host executable has no extension.
std::string installer_file_name(std::string_view product, std::string_view version, InstallerFormat);

struct WrittenInstaller {
    std::string folder; // private to this user (0700; on Windows an access list
                        // naming only this user), made for this installer only
    std::string path;
};

// The name every download folder starts with, followed by six characters.
inline constexpr std::string_view download_folder_prefix = "valdora-update-";

// Writes the bytes into a new private folder "valdora-update-XXXXXX" in
// `parent` (which must be private to this user; empty: the temporary folder,
// $TMPDIR, else /tmp) as a file created exclusively, executable for its
// owner only when it is a host executable. On Windows the folder gets an
// access list of its own that names only this user (nothing inherited from
// `parent`), and an empty `parent` is the per-user local application-data
// folder: the temporary folder is named by a variable anyone can set.
Result<WrittenInstaller> write_installer(std::string_view bytes, std::string_view file_name, InstallerFormat, std::string const& parent = {});

#if defined(_WIN32)
// The access list of a download folder, as text (SDDL): full access for this
// user alone, for the folder and all in it, and protected, so that nothing of
// the parent folder's list is inherited.
Result<std::string> private_access_list();
#endif

// Removes what write_installer made, with whatever the installer left in
// that folder.
void remove_installer(WrittenInstaller const&);

// Removes the download folders earlier runs left in `parent`: those of an
// installer that took over (it runs from there until it has switched). A
// folder holding a Debian package handed to the software installer less
// than `keep_packages` ago stays: that installer may not have read it yet.
// Only names write_installer makes are touched.
void remove_leftover_downloads(std::string const& parent, std::chrono::seconds keep_packages);

// The installer's arguments: the install mode's switch ("passive" "/P",
// "quiet" "/S", "basicUi" none), "/UPDATE", "/R", "/ARGS", then the
// program's own arguments (without the program's path), each one entry.
std::vector<std::string> installer_arguments(std::string_view install_mode, std::span<std::string const> program_arguments);

}
