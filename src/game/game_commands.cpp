// The parts of the game commands that drive the shell's windows; the settings
// they use are in game_window.cpp, which builds without the shell.

#include "game/game_commands.h"

#include "common/try.h"
#include "config/config.h"
#include "game/game_window.h"
#include "game/window_state_service.h"
#include "platform/opener.h"
#include "platform/shell.h"

#include <future>

namespace valdora::game {

namespace {

// Stands in when no opener service was registered: refused links go nowhere.
class DroppingOpener final : public platform::Opener {
public:
    void open(std::string const&) override { }
};

Result<nlohmann::json> open_game_window(platform::App& app, StartupSettings const& cfg, bool fullscreen)
{
    if (auto* existing = app.window(config::game_label)) {
        existing->focus();
    } else {
        // The site origin was checked at start.
        auto const start = MUST(url::parse(cfg.server + std::string(game_route)));
        bool const maximised = !window_state_file_found(app);
        static DroppingOpener dropping;
        platform::Opener* opener = app.state<platform::Opener>();
        auto created = app.create_window(game_window_settings(start, maximised, opener ? *opener : dropping));
        if (!created)
            return Error { created.error() };
        if (fullscreen)
            (void)(*created)->set_fullscreen(true);
        (*created)->focus();
    }
    if (auto* launcher = app.window(config::launcher_label))
        launcher->destroy();
    return nlohmann::json(nullptr);
}

}

Result<nlohmann::json> play(CommandCall const& call)
{
    // First, and whatever happens next: an update found from now on waits for the next start.
    call.cfg.game_launched.store(true, std::memory_order_seq_cst);
    if (!call.app)
        return Error { "no application" };
    bool fullscreen = call.arguments.at("fullscreen").get<bool>();
    auto done = std::make_shared<std::promise<Result<nlohmann::json>>>();
    auto outcome = done->get_future();
    platform::App& app = *call.app;
    StartupSettings const& cfg = call.cfg;
    app.post([&app, &cfg, fullscreen, done] { done->set_value(open_game_window(app, cfg, fullscreen)); });
    return outcome.get();
}

Result<nlohmann::json> toggle_fullscreen(CommandCall const& call)
{
    if (!call.window)
        return Error { "current webview is not a WebviewWindow" };
    if (auto changed = call.window->set_fullscreen(!call.window->is_fullscreen()); !changed)
        return Error { changed.error() };
    return nlohmann::json(nullptr);
}

}
