// Handing verified update bytes to their installer: a program of this system
// is started with the installer's arguments and waited for until it says it
// is ready; a Debian package goes to the desktop's default application for
// packages (the system's software installer). On Windows the setup program
// (or an MSI package, through the system's msiexec) is started with the
// shell's open action, and the launcher ends at once.
#pragma once

#include "common/result.h"
#include "update/configuration.h"
#include "update/install.h"
#if !defined(_WIN32)
#include "update/installer_word.h"
#endif

#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace valdora::update {

#if !defined(_WIN32)
// The variable naming the descriptor the installer reports on.
inline constexpr std::string_view installer_report_variable = "VALDORA_INSTALLER_REPORT_FD";
// The variable holding the launcher's own $TMPDIR (empty when it had none).
inline constexpr std::string_view launcher_temporary_variable = "VALDORA_LAUNCHER_TMPDIR";
#endif

struct HandOverSettings {
    // Where the download folder is made: a private folder of this user
    // (empty: $TMPDIR, else /tmp; on Windows the local application-data
    // folder).
    std::string downloads;
#if !defined(_WIN32)
    std::chrono::milliseconds word_limit { installer_word_limit };
#endif
};

enum class HandedTo {
    Installer, // it said "ready" (on Windows: it was started): the launcher must let go of its lock and end
    SoftwareInstaller, // a package, handed over; whether it is installed is not known
};

// Recognises the bytes (unpacking a zip archive) and writes the installer
// into a new private download folder. Fails with the texts of
// detect_installer_format, or when it cannot be written.
struct PreparedInstaller {
    WrittenInstaller written;
    InstallerFormat format;
};
Result<PreparedInstaller> prepare_installer(std::string_view bytes, std::string_view version, UpdaterConfiguration const&, HandOverSettings const& = {});

// Starts a prepared installer (see hand_over_to_installer); on failure its
// download folder is gone. On Windows a refused start fails with the shell's
// text (platform/win/shell_open_win.h).
Result<HandedTo> start_installer(PreparedInstaller const&, UpdaterConfiguration const&, std::span<std::string const> program_arguments,
    HandOverSettings const& = {});

// prepare_installer, then start_installer. The per-user
// installer gets a pipe (its descriptor number in VALDORA_INSTALLER_REPORT_FD)
// and a private temporary folder inside the download folder as TMPDIR.
// On failure (refused bytes, the installer's "failed <reason>", no word in
// time) the error is the reason in one short line and the download folder
// is gone. `program_arguments` are the launcher's own, without its path.
Result<HandedTo> hand_over_to_installer(std::string_view bytes, std::string_view version, UpdaterConfiguration const&,
    std::span<std::string const> program_arguments, HandOverSettings const& = {});

#if defined(_WIN32)
// One of the program's own arguments on the installer's command line: always
// in double quotes, with backslashes and quotes escaped the way Windows
// programs split their command line (CommandLineToArgvW). The setup program
// passes what follows "/ARGS" on unchanged, so the started program reads
// each argument back as it was; and quoted, no argument can be taken for
// one of the setup program's own switches ("/S", "/D=...").
std::string quote_installer_argument(std::string_view);

// The setup program's command line: installer_arguments, the program's own
// arguments quoted, all separated by spaces.
std::string installer_parameters(std::string_view install_mode, std::span<std::string const> program_arguments);

// A value of an MSI property on msiexec's command line: in double quotes,
// a quote within written twice.
std::string msi_property_value(std::string_view);
#endif

}
