/*
 * Holds the part of an application's life that does not depend on the toolkit, from start to exit.
 * Builder collects the services and hooks, and take moves them into AppCore, after which the
 * services are initialised and the setup hook runs. Window events go to the services in
 * registration order, and end_loop tells them of the exit before the loop is stopped.
 */
#include "platform/app_core.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace valdora::platform {

void AppCore::take(int argc, char** argv, std::vector<std::unique_ptr<Service>> taken, InvokeHandler handler, SetupHook hook)
{
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    services = std::move(taken);
    invoke_handler = std::move(handler);
    setup = std::move(hook);
}

Result<void> AppCore::initialise_services()
{
    for (auto& service : services) {
        // Stops at the first failure: services before it stay initialised, those after it are
        // never started.
        if (auto initialised = service->initialise(*self); !initialised)
            return Error { std::string(service->name()) + ": " + initialised.error() };
    }
    return {};
}

void AppCore::run_setup()
{
    if (!setup)
        return;
    auto result = setup(*self);
    if (!result) {
        std::fprintf(stderr, "Failed to setup app: %s\n", result.error().c_str());
        std::fflush(stderr);
        // _Exit runs no destructors or exit handlers and need not flush streams, hence the flush
        // above; the services get no before_exit either.
        std::_Exit(1);
    }
}

void AppCore::end_loop(int code)
{
    if (exiting)
        return;
    // Set before the hooks run, so a service that calls App::exit from before_exit returns at the
    // check above, and the first exit code stands.
    exiting = true;
    exit_code = code;
    for (auto& service : services)
        service->before_exit(*self);
    if (loop_running)
        quit_loop(code);
}

std::shared_ptr<Window> AppCore::remove_window(Window::Impl* destroyed)
{
    auto it = std::find_if(windows.begin(), windows.end(), [&](auto& window) { return &window->impl() == destroyed; });
    if (it == windows.end())
        return nullptr;
    // Ownership moves out first, so erasing drops only an empty slot and the window lives on with
    // the caller.
    std::shared_ptr<Window> dying(std::move(*it));
    windows.erase(it);
    return dying;
}

void AppCore::tell_services(Window& window, WindowEvent const& event)
{
    for (auto& service : services)
        service->window_event(*self, window, event);
}

// ---------------------------------------------------------------------------
// App

Window* App::window(std::string_view label)
{
    for (auto& window : core(impl()).windows) {
        if (window->label() == label)
            return window.get();
    }
    return nullptr;
}

void spawn(std::function<void()> task)
{
    // Nothing can join a detached thread, so the task must own what it uses; an exception leaving
    // it ends the process.
    std::thread(std::move(task)).detach();
}

Result<void> App::add_capability(access::Capability capability)
{
    return core(impl()).context.access.add(std::move(capability));
}

void App::exit(int code)
{
    core(impl()).end_loop(code);
}

void App::cleanup_before_exit()
{
    for (auto& service : core(impl()).services)
        service->cleanup(*this);
}

std::span<std::string const> App::arguments() const
{
    return core(*m_impl).arguments;
}

// ---------------------------------------------------------------------------
// Builder

Builder::Builder(int argc, char** argv)
    : m_argc(argc)
    , m_argv(argv)
{
}

Builder::~Builder() = default;

Builder& Builder::service(std::unique_ptr<Service> service)
{
    m_services.push_back(std::move(service));
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler)
{
    m_invoke_handler = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook)
{
    m_setup = std::move(hook);
    return *this;
}

}
