// Per-user folders of the program, as Windows names them.
#pragma once

#include "common/result.h"

#include <string>
#include <string_view>

namespace valdora::platform::win {

// The per-user roaming application-data folder followed by the application
// identifier, in UTF-8: where the window-state file belongs. The folder may
// not exist yet.
Result<std::string> roaming_folder(std::string_view application_identifier);

// The per-user local application-data folder followed by `name`, in UTF-8:
// what stays on this computer (caches, logs, downloads). May not exist yet.
Result<std::string> local_folder(std::string_view name);

}
