// Per-user folders of the program, as this platform names them.
#pragma once

#include "common/result.h"

#include <string>
#include <string_view>

namespace valdora::platform {

// The application's configuration folder: the per-user configuration folder
// ($XDG_CONFIG_HOME, else ~/.config) followed by the application identifier.
// Fails when neither the variable nor a home folder is known. The folder may
// not exist yet.
Result<std::string> configuration_folder(std::string_view application_identifier);

}
