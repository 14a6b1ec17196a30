// What every shell's application holds and does the same way: what the
// builder gathered, the services, the windows, the setup hook and the way
// out. Each shell's App::Impl derives from AppCore and adds its toolkit's
// state and loop.
#pragma once

#include "platform/shell.h"

#include <memory>
#include <string>
#include <vector>

namespace valdora::platform {

struct AppCore {
    App* self { nullptr };
    Context context;
    std::vector<std::unique_ptr<Service>> services;
    InvokeHandler invoke_handler;
    SetupHook setup;
    std::vector<std::unique_ptr<Window>> windows;
    std::vector<std::string> arguments;
    int exit_code { 0 };
    bool loop_running { false };
    bool exiting { false };

    // Takes what the builder gathered.
    void take(int argc, char** argv, std::vector<std::unique_ptr<Service>> services, InvokeHandler, SetupHook);
    // In registration order; the first failure comes back with its service's name.
    Result<void> initialise_services();
    // The setup hook, run as the loop's first event: a failure ends the program.
    void run_setup();
    void end_loop(int code);
    // Takes a destroyed window out of the list. The caller keeps the object
    // alive until its toolkit's handlers have returned; null when the window
    // is not (or no longer) one of this application's.
    std::shared_ptr<Window> remove_window(Window::Impl* destroyed);
    void tell_services(Window& window, WindowEvent const& event);
};

// Each shell's own (app_gtk.cpp, app_win.cpp): its App::Impl's shared part,
// and stopping its loop once the loop has returned to it.
AppCore& core(App::Impl&);
void quit_loop(int code);

}
