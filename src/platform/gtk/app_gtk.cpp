// The application: the builder that makes it, its services and its event loop.

#include "platform/gtk/shell_gtk.h"

#include "platform/gtk/navigation_guard_loader.h"
#include "platform/gtk/program_identity.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

namespace valdora::platform {

void App::Impl::window_destroyed(Window::Impl* destroyed)
{
    auto it = std::find_if(windows.begin(), windows.end(), [&](auto& window) { return &window->impl() == destroyed; });
    if (it == windows.end())
        return;
    destroyed->window = nullptr;
    destroyed->web_view = nullptr;
    // Keep the Window object alive until the signal handlers have returned.
    std::shared_ptr<Window> dying(std::move(*it));
    windows.erase(it);
    g_idle_add_full(G_PRIORITY_HIGH, [](gpointer p) -> gboolean { delete static_cast<std::shared_ptr<Window>*>(p); return G_SOURCE_REMOVE; },
        new std::shared_ptr<Window>(std::move(dying)), nullptr);
    if (windows.empty())
        end_loop(0);
}

void App::Impl::end_loop(int code)
{
    if (exiting)
        return;
    exiting = true;
    exit_code = code;
    for (auto& service : services)
        service->before_exit(*self);
    if (loop_running)
        gtk_main_quit();
}

// ---------------------------------------------------------------------------
// App

App::App(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
    m_impl->self = this;
}

App::~App() = default;

Window* App::window(std::string_view label)
{
    for (auto& window : m_impl->windows) {
        if (window->label() == label)
            return window.get();
    }
    return nullptr;
}

void App::post(std::function<void()> task)
{
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void spawn(std::function<void()> task)
{
    std::thread(std::move(task)).detach();
}

Result<void> App::add_capability(access::Capability capability)
{
    return m_impl->context.access.add(std::move(capability));
}

void App::exit(int code)
{
    m_impl->end_loop(code);
}

void App::cleanup_before_exit()
{
    for (auto& service : m_impl->services)
        service->cleanup(*this);
}

std::span<std::string const> App::arguments() const
{
    return m_impl->arguments;
}

int App::run()
{
    // The setup hook is the loop's first event, before any other is handled.
    g_idle_add_full(G_PRIORITY_HIGH - 100, [](gpointer data) -> gboolean {
        auto& app = *static_cast<App::Impl*>(data);
        if (app.setup) {
            auto result = app.setup(*app.self);
            if (!result) {
                std::fprintf(stderr, "Failed to setup app: %s\n", result.error().c_str());
                std::fflush(stderr);
                _exit(1);
            }
        }
        return G_SOURCE_REMOVE;
    }, m_impl.get(), nullptr);
    m_impl->loop_running = true;
    if (!m_impl->exiting)
        gtk_main();
    m_impl->loop_running = false;
    return m_impl->exit_code;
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

Result<std::unique_ptr<App>> Builder::build(std::function<Context()> materialise)
{
    auto impl = std::make_unique<App::Impl>();
    impl->invoke_handler = std::move(m_invoke_handler);
    impl->setup = std::move(m_setup);
    for (int i = 0; i < m_argc; ++i)
        impl->arguments.emplace_back(m_argv[i]);
    auto app = std::unique_ptr<App>(new App(std::move(impl)));

    // Services first: a second launcher hands over and ends here, before the
    // toolkit has cost anything.
    app->m_impl->services = std::move(m_services);
    for (auto& service : app->m_impl->services) {
        if (auto initialised = service->initialise(*app); !initialised)
            return Error { std::string(service->name()) + ": " + initialised.error() };
    }

    auto& impl_ref = *app->m_impl;
    impl_ref.context = materialise();

    std::string const& name = impl_ref.context.application_identifier;
    std::string data_folder = std::string(g_get_user_data_dir()) + "/" + name;
    std::string cache_folder = std::string(g_get_user_cache_dir()) + "/" + name;
    // The drawing library's compiled shaders go into the program's own cache
    // folder, not the one all its programs share, so that removing the
    // player's data removes them too (unless the user chose a place). It
    // must exist first: Mesa does not make it, and disables its cache.
    if (!g_getenv("MESA_SHADER_CACHE_DIR"))
        g_mkdir_with_parents(cache_folder.c_str(), 0700);
    g_setenv("MESA_SHADER_CACHE_DIR", cache_folder.c_str(), FALSE);

    gtk::set_program_name(name);
    // The program's own arguments are not the toolkit's to interpret.
    if (!gtk_init_check(nullptr, nullptr))
        return Error { "cannot open the display" };
    gtk::set_program_class_and_icon(name);

    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr);
    // Cookies are kept on disk with the local storage, so a login survives a restart.
    std::string cookie_file = data_folder + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_manager),
        cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    impl_ref.web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    webkit_web_context_register_uri_scheme(impl_ref.web_context, app_scheme.data(), gtk::serve_embedded_request, &impl_ref, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(impl_ref.web_context), app_scheme.data());
    gtk::install_navigation_guard(impl_ref.web_context);
    return app;
}

}
