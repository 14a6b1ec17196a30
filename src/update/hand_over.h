// Handing verified update bytes to their installer: a program of this system
// is started with the installer's arguments, a Debian package goes to the
// desktop's default application for packages (the system's software
// installer).
#pragma once

#include "common/result.h"
#include "update/configuration.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace valdora::update {

// Writes the installer into a private folder and starts it; `before_start`
// runs just before (the shell's clean-up). On success the caller ends the
// process; on failure nothing is left behind. `program_arguments` are the
// launcher's own, without its path.
Result<void> hand_over_to_installer(std::string_view bytes, std::string_view version, UpdaterConfiguration const&,
    std::span<std::string const> program_arguments, std::function<void()> const& before_start);

}
