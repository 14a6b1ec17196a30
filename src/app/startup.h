// The program from process start to the end of its event loop.
#pragma once

#include <functional>

namespace valdora::platform {
class App;
}

namespace valdora {

class Dispatcher;

struct LauncherHooks {
    // Adds bodies to the dispatcher before the application is built.
    std::function<void(Dispatcher&)> add_commands;
    // Runs on the main thread right after the setup hook has opened the
    // launcher window. Test drivers use it; the program sets none.
    std::function<void(platform::App&)> after_setup;
    // Runs after each line the window-state service writes into its file, so
    // that a test can end the process in the middle of a save.
    std::function<void()> after_state_file_line;
};

// Resolves the start-time settings, assembles and builds the application and
// runs its event loop. Returns the process's exit status.
int run_launcher(int argc, char** argv, LauncherHooks const& hooks = {});

}
