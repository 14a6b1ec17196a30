#include "app/startup.h"

#include "assets/asset_store.h"
#include "bridge/access_control.h"
#include "bridge/command_table.h"
#include "common/try.h"
#include "config/config.h"
#include "config/startup_settings.h"
#include "game/game_commands.h"
#include "game/game_window.h"
#include "game/window_state_service.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "platform/shell.h"
#include "platform/single_instance.h"
#include "platform/support_log.h"
#include "game/external_links.h"
#include "site/root_store.h"
#include "site/site_commands.h"
#include "update/updater.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace valdora {

namespace {

[[noreturn]] void fatal(std::string const& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    _exit(EXIT_FAILURE);
}

// A later start of the launcher brings the game window, else the launcher
// window, to the user, with the activation token that start was given; its
// working directory and arguments are not needed.
void bring_window_forward(platform::App& app, platform::single_instance::HandOver const& hand_over)
{
    platform::Window* window = app.window(config::game_label);
    if (!window)
        window = app.window(config::launcher_label);
    if (!window)
        return;
    window->unminimise();
    window->show();
    window->focus(hand_over.activation_token);
}

// Plug-in services, initialised in this order when the application is built:
//   1. single-instance guard
//   2. updater
//   3. window-state service (every kind of state tracked, the launcher
//      window left out)
//   4. opener
// Each joins this list, in its place, when it is built.
std::vector<std::unique_ptr<platform::Service>> plugin_services(LauncherHooks const& hooks)
{
    std::vector<std::unique_ptr<platform::Service>> services;
    services.push_back(platform::single_instance::service(std::string(config::application_identifier), bring_window_forward));
    services.push_back(update::make_updater_service());
    services.push_back(game::window_state_service({
        .application_identifier = std::string(config::application_identifier),
        .excluded_labels = { std::string(config::launcher_label) },
        .after_save_line_for_testing = hooks.after_state_file_line,
    }));
    services.push_back(platform::opener_service());
    return services;
}

// The server's state goes into the support log when it changes, not at
// every poll.
void log_server_status(nlohmann::json const& status)
{
    static std::atomic<int> last { -1 };
    if (!status.is_object())
        return;
    bool const online = status.value("online", false);
    auto const code_member = status.find("code");
    int const code = online ? 1 : code_member != status.end() && code_member->is_number_integer() ? code_member->get<int>() : 0;
    if (last.exchange(code) == code)
        return;
    if (online)
        platform::log_line("site: the server is online");
    else if (code != 0)
        platform::log_line("site: the server answered " + std::to_string(code));
    else
        platform::log_line("site: no answer from the server");
}

// The commands that have a body; a name of the table without one is
// answered "Command {} not found" by the shell.
Dispatcher command_dispatcher()
{
    Dispatcher dispatcher(platform::spawn);
    // Every name is one of the table's. Site commands never fail: the site's
    // failures are part of their results.
    MUST(dispatcher.add("launcher_info", [](CommandCall const& call) -> Result<nlohmann::json> { return site::launcher_info(call.cfg); }));
    MUST(dispatcher.add("server_status", [](CommandCall const& call) -> Result<nlohmann::json> {
        auto status = site::server_status(call.cfg);
        log_server_status(status);
        return status;
    }));
    MUST(dispatcher.add("news", [](CommandCall const& call) -> Result<nlohmann::json> {
        auto news = site::news(call.cfg);
        platform::log_line(news.is_object() && news.contains("news") ? "site: news read" : "site: no news (the built-in cards stay)");
        return news;
    }));
    MUST(dispatcher.add("app_update", [](CommandCall const& call) -> Result<nlohmann::json> { return site::app_update(call.cfg); }));
    MUST(dispatcher.add("open_external", [](CommandCall const& call) -> Result<nlohmann::json> {
        auto* opener = call.app ? call.app->state<platform::Opener>() : nullptr;
        if (!opener)
            return Error { "state not managed for field `opener` on command open_external" };
        TRY(game::open_external(call.arguments.at("url").get<std::string>(), *opener));
        return nlohmann::json(nullptr);
    }));
    MUST(dispatcher.add("play", game::play));
    MUST(dispatcher.add("toggle_fullscreen", game::toggle_fullscreen));
    MUST(dispatcher.add("start_update", update::start_update));
    return dispatcher;
}

platform::WindowSettings launcher_window_settings()
{
    return {
        .label = std::string(config::launcher_label),
        .content = platform::EmbeddedPage { "index.html" },
        .title = std::string(config::product_name),
        .inner_size = { 1100, 660 },
        .centred = true,
        .resizable = false,
        .maximisable = false,
        .decorations = false,
        .visible = true,
        .hidden_when_unseen = true,
        .background = game::window_background,
        .browser_arguments = std::string(config::browser_arguments),
    };
}

// Everything built into the program, made ready for the shell.
platform::Context materialise_configuration()
{
    return {
        .application_identifier = std::string(config::application_identifier),
        .access = access::configured_access_table(),
        .serve_embedded = [](std::string_view path) {
            auto served = assets::serve(path);
            return platform::ServedPage { std::move(served.bytes), std::string(served.media_type) };
        },
    };
}

// The configuration is materialised on a thread of its own with an 8 MiB
// stack; the main thread waits for it.
platform::Context materialise_on_configuration_thread()
{
    struct Job {
        std::optional<platform::Context> context;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, [](void* data) -> void* {
        static_cast<Job*>(data)->context = materialise_configuration();
        return nullptr;
    }, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    pthread_join(thread, nullptr);
    return std::move(*job.context);
}

}

int run_launcher(int argc, char** argv, LauncherHooks const& hooks)
{
    // Under a limit on file sizes (ulimit -f) a write past it fails with
    // EFBIG and is reported like any failed write, rather than ending the
    // process. (An installer is started with every signal at its default.)
#ifdef SIGXFSZ
    signal(SIGXFSZ, SIG_IGN);
#endif

    SettingSources sources { std::span<char const* const>(argv, argc), process_environment };
    std::string site_origin = resolve_site_origin(sources);
    std::optional<std::string> update_url = resolve_update_url(sources);

    // The support log, in the per-user state folder; the launcher runs
    // without it when that folder is refused.
    if (auto folder = platform::state_folder(config::package_name); folder)
        (void)platform::open_support_log(*folder);

    platform::Builder builder(argc, argv);
    for (auto& service : plugin_services(hooks))
        builder.service(std::move(service));

    auto dispatcher = std::make_shared<Dispatcher>(command_dispatcher());
    if (hooks.add_commands)
        hooks.add_commands(*dispatcher);
    // Opening the HTTP library and parsing the built-in root authorities take
    // tens of milliseconds of work the first frame does not need: they begin
    // on a thread of their own when the page first calls (it asks for the
    // launcher's information as its scripts load), and are usually done
    // before its first site request.
    auto network_prepared = std::make_shared<std::once_flag>();
    builder.invoke_handler([dispatcher, network_prepared](Invocation&& invocation, platform::App& app, platform::Window& window) {
        std::call_once(*network_prepared, site::parse_built_in_roots_in_background);
        auto* cfg = app.state<StartupSettings>();
        if (!cfg) {
            invocation.reply.send(Error { "state not managed for field `cfg` on command " + invocation.command });
            return true;
        }
        return dispatcher->dispatch(std::move(invocation), *cfg, &app, &window);
    });

    builder.setup([origin = std::move(site_origin), update = std::move(update_url), after_setup = hooks.after_setup](platform::App& app) mutable -> Result<void> {
        if (!is_built_in_origin(origin)) {
            if (auto added = app.add_capability(access::game_dev_capability(origin)); !added)
                fatal(added.error());
        }
        auto settings = std::make_shared<StartupSettings>();
        settings->server = std::move(origin);
        settings->update_url = std::move(update);
        platform::log_line("start: " + std::string(config::product_name) + " " + std::string(config::version) + ", site " + settings->server
            + ", update address " + settings->update_url.value_or(std::string(config::update_endpoint)));
        app.manage(std::move(settings));
        TRY(app.create_window(launcher_window_settings()));
        if (after_setup)
            after_setup(app);
        return {};
    });

    // The services come first: a launcher that only hands over to a running
    // one ends there, before the configuration is materialised.
    auto app = builder.build(materialise_on_configuration_thread);
    if (!app)
        fatal("error while running Valdora: " + app.error());
    int status = (*app)->run();
    // The application stays alive until the process ends: tasks may still use it.
    (void)app->release();
    return status;
}

}
