// Starting other programs: an executable started directly, and a file
// handed to the desktop's default application for its type.
#pragma once

#include "common/result.h"

#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace valdora::platform {

// Starts `path` with `arguments` (each one argv entry, never through a
// shell), detached from this process: a session of its own, standard
// streams on /dev/null, no inherited descriptors, default signal handling.
// Fails when the program cannot be started. Any thread.
Result<void> start_detached(std::string const& path, std::span<std::string const> arguments);

// A program started to report back: its process id (the leader of its own
// session and process group) and the read end of a pipe (close-on-exec)
// whose write end it holds as descriptor 3.
struct ReportingChild {
    pid_t pid { -1 };
    int report_fd { -1 };
};

// Like start_detached, and the child also gets the write end of a new pipe
// as descriptor 3 (all others above 2 closed) and `environment` ("NAME=value"
// entries, replacing any of the same name) on top of this process's own.
// The caller owns the read end and the child (to reap it). Any thread.
Result<ReportingChild> start_detached_reporting(std::string const& path, std::span<std::string const> arguments,
    std::vector<std::string> const& environment);

// Opens `path` with the desktop's default application for its content type:
// true once it is started, false when no application is associated with
// that type (the desktop's answer, not a failure of the call). Any thread.
Result<bool> open_with_default_handler(std::string const& path);

}
