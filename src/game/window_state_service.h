// The window-state service: remembers the size, place and mode of the
// program's windows from one run to the next (window_state.h holds the file).
#pragma once

#include "platform/shell.h"

#include <memory>
#include <string>
#include <vector>

namespace valdora::game {

struct WindowStateSettings {
    // Names the configuration folder the file sits in.
    std::string application_identifier;
    std::string file_name;
    // Windows that are neither restored nor saved.
    std::vector<std::string> excluded_labels;
};

// Loads the file when initialised; restores a window as it is made, before it
// is shown; follows its moves and resizes; writes the file at every normal
// exit, even when it remembers nothing.
std::unique_ptr<platform::Service> window_state_service(WindowStateSettings);

}
