// Starting other programs: an executable started directly, and a file
// handed to the desktop's default application for its type.
#pragma once

#include "common/result.h"

#include <span>
#include <string>

namespace valdora::platform {

// Starts `path` with `arguments` (each one argv entry, never through a
// shell), detached from this process: a session of its own, standard
// streams on /dev/null, no inherited descriptors, default signal handling.
// Fails when the program cannot be started. Any thread.
Result<void> start_detached(std::string const& path, std::span<std::string const> arguments);

// Opens `path` with the desktop's default application for its content type.
// With none: "no application is associated with the installer". Any thread.
Result<void> open_with_default_handler(std::string const& path);

}
