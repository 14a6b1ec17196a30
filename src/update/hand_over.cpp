#include "update/hand_over.h"

#include "platform/launch.h"
#include "update/install.h"

namespace valdora::update {

Result<void> hand_over_to_installer(std::string_view bytes, std::string_view version, UpdaterConfiguration const& configuration,
    std::span<std::string const> program_arguments, std::function<void()> const& before_start)
{
    auto format = detect_installer_format(bytes);
    if (!format)
        return Error { format.error() };
    std::string unpacked;
    std::string_view installer = bytes;
    if (*format == InstallerFormat::Zip) {
        auto inner = installer_from_zip(bytes);
        if (!inner)
            return Error { inner.error() };
        unpacked = std::move(*inner);
        installer = unpacked;
        format = detect_installer_format(installer);
        if (!format)
            return Error { format.error() };
    }
    if (!installable_here(*format))
        return Error { "invalid updater binary format" };
    auto written = write_installer(installer, installer_file_name(configuration.product_name, version, *format), *format);
    if (!written)
        return Error { written.error() };

    before_start();
    Result<void> started = *format == InstallerFormat::HostExecutable
        ? platform::start_detached(written->path, installer_arguments(configuration.install_mode, program_arguments))
        : platform::open_with_default_handler(written->path);
    if (!started)
        remove_installer(*written);
    return started;
}

}
