// The game window's two commands.
#pragma once

#include "bridge/command_table.h"
#include "common/result.h"

#include <nlohmann/json.hpp>

namespace valdora::game {

// `play`: records that the game was started, opens the game window (or focuses
// the open one), then destroys the launcher window. Runs on a worker thread and
// waits for the window work, which it hands to the main thread.
Result<nlohmann::json> play(CommandCall const&);

// `toggle_fullscreen`: flips the calling window between full screen and its
// normal state. Main thread.
Result<nlohmann::json> toggle_fullscreen(CommandCall const&);

}
