// Handing verified update bytes to their installer: a program of this system
// is started with the installer's arguments and waited for until it says it
// is ready; a Debian package goes to the desktop's default application for
// packages (the system's software installer).
#pragma once

#include "common/result.h"
#include "update/configuration.h"
#include "update/install.h"
#include "update/installer_word.h"

#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace valdora::update {

// The variable naming the descriptor the installer reports on.
inline constexpr std::string_view installer_report_variable = "VALDORA_INSTALLER_REPORT_FD";
// The variable holding the launcher's own $TMPDIR (empty when it had none).
inline constexpr std::string_view launcher_temporary_variable = "VALDORA_LAUNCHER_TMPDIR";

struct HandOverSettings {
    // Where the download folder is made: a private folder of this user
    // (empty: $TMPDIR, else /tmp).
    std::string downloads;
    std::chrono::milliseconds word_limit { installer_word_limit };
};

enum class HandedTo {
    Installer, // it said "ready": the launcher must let go of its lock and end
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
// download folder is gone.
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

}
