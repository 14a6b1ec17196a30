// The updater service and the `start_update` command: check, announce,
// download with progress, verify, hand over to the installer.
#pragma once

#include "bridge/command_table.h"
#include "platform/shell.h"

#include <memory>

namespace valdora::update {

// Registered second among the plug-in services; makes the built-in updater
// configuration available to `start_update`.
std::unique_ptr<platform::Service> make_updater_service();

// The body of `start_update`. Resolves {"status":"latest"} or
// {"status":"later","version":...}, or {"reason":...,"status":"failed",
// "version":...} when the installer did not take over (or the same version
// did not lately); when it installs, the process ends.
Result<nlohmann::json> start_update(CommandCall const&);

}
