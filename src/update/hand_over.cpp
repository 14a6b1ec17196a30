/*
 * Takes update bytes to a running installer in two steps: prepare_installer writes them to a
 * download folder, and start_installer launches the file or opens it with the default handler. The
 * folder passes from one step to the next in PreparedInstaller. Failures after it is written
 * remove it here; on success it stays, because the receiving program may still need the file.
 */
#include "update/hand_over.h"

#include "common/try.h"
#include "update/install.h"

#if !defined(_WIN32)
#include "platform/launch.h"

#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace valdora::update {

Result<PreparedInstaller> prepare_installer(std::string_view bytes, std::string_view version, UpdaterConfiguration const& configuration,
    HandOverSettings const& settings)
{
    auto format = TRY(detect_installer_format(bytes));
    // Declared outside the branch because `installer` may view it until the file is written.
    std::string unpacked;
    std::string_view installer = bytes;
    if (format == InstallerFormat::Zip) {
        unpacked = TRY(installer_from_zip(bytes));
        installer = unpacked;
        // The format from here on is that of the unpacked content, which also decides the file
        // name and how it is started.
        format = TRY(detect_installer_format(installer));
    }
    // Checked before writing, so a refused format leaves no folder behind.
    if (!installable_here(format))
        return Error { "invalid updater binary format" };
    auto written = TRY(write_installer(installer, installer_file_name(configuration.product_name, version, format), format, settings.downloads));
    return PreparedInstaller { std::move(written), format };
}

#if !defined(_WIN32)
// The Windows form is in win/hand_over_win.cpp.
Result<HandedTo> start_installer(PreparedInstaller const& prepared, UpdaterConfiguration const& configuration,
    std::span<std::string const> program_arguments, HandOverSettings const& settings)
{
    WrittenInstaller const* written = &prepared.written;
    if (prepared.format != InstallerFormat::HostExecutable) {
        auto opened = platform::open_with_default_handler(written->path);
        // Two failures are told apart: the call itself failed, or it worked but found no
        // application.
        if (!opened || !*opened) {
            remove_installer(*written);
            return Error { opened ? "no application is associated with the installer"
                                  : "the installer could not be handed to the software installer: " + opened.error() };
        }
        return HandedTo::SoftwareInstaller;
    }

    // The installer unpacks where no other user can interfere.
    std::string const temporary = written->folder + "/tmp";
    // The folder must exist before the start, since the installer gets its path as TMPDIR. Mode
    // 0700 admits this user alone.
    if (mkdir(temporary.c_str(), 0700) != 0) {
        Error error { "the installer's temporary folder could not be made: " + std::string(std::strerror(errno)) };
        remove_installer(*written);
        return error;
    }
    // The launcher's own temporary folder goes along: the installer finds the
    // launcher's lock from it and gives it back to the launcher it starts.
    char const* own_temporary = std::getenv("TMPDIR");
    std::vector<std::string> const environment {
        std::string(installer_report_variable) + "=3",
        "TMPDIR=" + temporary,
        std::string(launcher_temporary_variable) + "=" + (own_temporary ? own_temporary : ""),
    };
    auto child = platform::start_detached_reporting(written->path, installer_arguments(configuration.install_mode, program_arguments), environment);
    if (!child) {
        remove_installer(*written);
        return Error { "the installer could not be started: " + child.error() };
    }
    InstallerWord const word = await_installer_word(*child, settings.word_limit);
    // A started process is not yet a success: without a ready word the folder is removed and the
    // word's reason becomes the error.
    if (!word.ready) {
        remove_installer(*written);
        return Error { word.reason };
    }
    return HandedTo::Installer;
}
#endif

Result<HandedTo> hand_over_to_installer(std::string_view bytes, std::string_view version, UpdaterConfiguration const& configuration,
    std::span<std::string const> program_arguments, HandOverSettings const& settings)
{
    // An error in preparation returns here, before any program is started.
    auto const prepared = TRY(prepare_installer(bytes, version, configuration, settings));
    return start_installer(prepared, configuration, program_arguments, settings);
}

}
