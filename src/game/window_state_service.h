// The window-state service: remembers the size, place and mode of the
// program's windows from one run to the next (window_state.h holds the file).
#pragma once

#include "game/window_state.h"
#include "platform/shell.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace valdora::game {

struct WindowStateSettings {
    // Names the configuration folder the file sits in.
    std::string application_identifier;
    std::string file_name { window_state_file_name };
    // Windows that are neither restored nor saved.
    std::vector<std::string> excluded_labels;
    // See SaveOptions (window_state.h); the program sets none.
    std::function<void()> after_save_line_for_testing;
};

// Loads the file when initialised; restores a window as it is made, before it
// is shown; follows its moves and resizes; writes the file at every normal
// exit, even when it remembers nothing.
std::unique_ptr<platform::Service> window_state_service(WindowStateSettings);

// Whether the service found its file when it started: false on the very
// first run (the game window then opens maximised), and when the service is
// not registered or has no folder. Main thread.
bool window_state_file_found(platform::App const&);

}
