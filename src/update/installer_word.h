// Waiting for the per-user installer's word. The installer prepares and
// checks everything it can while the launcher still runs, then writes one
// line on the descriptor it was given: "ready" (only the switch, after the
// launcher has ended, is left) or "failed <reason>" (nothing was changed).
#pragma once

#include "platform/launch.h"

#include <chrono>
#include <string>
#include <string_view>

namespace valdora::update {

struct InstallerWord {
    bool ready { false };
    std::string reason; // why not, in one short line, when not ready
};

// The word in one line the installer wrote.
InstallerWord parse_installer_word(std::string_view line);

inline constexpr std::chrono::seconds installer_word_limit { 120 };

// Reads the child's word, for at most `limit`. No word counts as a failure:
// the pipe closed, the child ended, or the time ran out (the child's
// process group is then told to end). Closes the read end; a child that
// did not say "ready" is reaped (in the background if it still runs).
InstallerWord await_installer_word(platform::ReportingChild, std::chrono::milliseconds limit = installer_word_limit);

}
