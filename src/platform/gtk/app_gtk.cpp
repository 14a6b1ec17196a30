// The application: the builder that makes it, its services and its event loop.

#include "platform/gtk/shell_gtk.h"

#include "platform/gtk/navigation_guard_loader.h"
#include "platform/gtk/program_identity.h"

#include <utility>

namespace valdora::platform {

AppCore& core(App::Impl& impl)
{
    return impl;
}

void quit_loop(int)
{
    gtk_main_quit();
}

void App::Impl::window_destroyed(Window::Impl* destroyed)
{
    auto dying = remove_window(destroyed);
    if (!dying)
        return;
    destroyed->window = nullptr;
    destroyed->web_view = nullptr;
    // Keep the Window object alive until the signal handlers have returned.
    g_idle_add_full(G_PRIORITY_HIGH, [](gpointer p) -> gboolean { delete static_cast<std::shared_ptr<Window>*>(p); return G_SOURCE_REMOVE; },
        new std::shared_ptr<Window>(std::move(dying)), nullptr);
    if (windows.empty())
        end_loop(0);
}

// ---------------------------------------------------------------------------
// App

App::App(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
    m_impl->self = this;
}

App::~App() = default;

void App::post(std::function<void()> task)
{
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

int App::run()
{
    // The setup hook is the loop's first event, before any other is handled.
    g_idle_add_full(G_PRIORITY_HIGH - 100, [](gpointer data) -> gboolean {
        static_cast<App::Impl*>(data)->run_setup();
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

Result<std::unique_ptr<App>> Builder::build(std::function<Context()> materialise)
{
    auto impl = std::make_unique<App::Impl>();
    impl->take(m_argc, m_argv, std::move(m_services), std::move(m_invoke_handler), std::move(m_setup));
    auto app = std::unique_ptr<App>(new App(std::move(impl)));
    auto& impl_ref = *app->m_impl;

    // Services first: a second launcher hands over and ends here, before the
    // toolkit has cost anything.
    if (auto started = impl_ref.initialise_services(); !started)
        return Error { started.error() };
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
