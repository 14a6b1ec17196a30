// Starting the verified installer on Windows with the shell's open action.
#include "update/hand_over.h"

#include "platform/win/shell_open_win.h"
#include "platform/win/text_win.h"

#include <windows.h>

namespace valdora::update {

std::string quote_installer_argument(std::string_view argument)
{
    // Backslashes are plain unless a quote follows them: then each one is
    // doubled, and the quote itself escaped. Before the closing quote they
    // are doubled too, so that it stays a closing quote.
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::string installer_parameters(std::string_view install_mode, std::span<std::string const> program_arguments)
{
    // The switches as they are, then every one of the program's own arguments quoted.
    std::vector<std::string> const switches = installer_arguments(install_mode, {});
    std::string parameters;
    for (auto const& argument : switches)
        parameters += (parameters.empty() ? "" : " ") + argument;
    for (auto const& argument : program_arguments)
        parameters += " " + quote_installer_argument(argument);
    return parameters;
}

std::string msi_property_value(std::string_view value)
{
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

Result<HandedTo> start_installer(PreparedInstaller const& prepared, UpdaterConfiguration const& configuration,
    std::span<std::string const> program_arguments, HandOverSettings const&)
{
    WrittenInstaller const& written = prepared.written;
    Result<void> started;
    if (prepared.format == InstallerFormat::Msi) {
        // msiexec from the system folder itself, never one found on a search path.
        wchar_t system[MAX_PATH] {};
        UINT const length = GetSystemDirectoryW(system, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) {
            remove_installer(written);
            return Error { "the system folder is not known" };
        }
        std::string arguments;
        for (auto const& argument : program_arguments)
            arguments += (arguments.empty() ? "" : " ") + quote_installer_argument(argument);
        started = platform::win::shell_open(platform::win::utf8(system) + "\\msiexec.exe",
            "/i " + quote_installer_argument(written.path) + " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=" + msi_property_value(arguments));
    } else if (prepared.format == InstallerFormat::WindowsSetup) {
        started = platform::win::shell_open(written.path, installer_parameters(configuration.install_mode, program_arguments));
    } else {
        started = Error { "invalid updater binary format" };
    }
    if (!started) {
        remove_installer(written);
        return Error { started.error() };
    }
    // The setup program runs from its folder; the next start of the updater
    // removes it (remove_leftover_downloads).
    return HandedTo::Installer;
}

}
