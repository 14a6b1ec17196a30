#include "update/updater.h"

#include "update/check.h"
#include "update/configuration.h"
#include "update/download.h"
#include "update/hand_over.h"
#include "update/minisign.h"
#include "url/url.h"

#include <cstdio>
#include <thread>
#include <unistd.h>

namespace valdora::update {

namespace {

using nlohmann::json;

class UpdaterService final : public platform::Service {
public:
    std::string_view name() const override { return "updater"; }
    Result<void> initialise(platform::App& app) override
    {
        app.manage(std::make_shared<UpdaterConfiguration>(built_in_configuration()));
        return {};
    }
};

// Hands the verified bytes to their installer and ends the process; returns
// only on failure.
Result<void> install(platform::App& app, std::string_view bytes, Release const& release, UpdaterConfiguration const& configuration)
{
    auto const command_line = app.arguments();
    auto const own_arguments = command_line.empty() ? command_line : command_line.subspan(1);
    auto started = hand_over_to_installer(bytes, release.version, configuration, own_arguments, [&app] { app.cleanup_before_exit(); });
    if (!started)
        return started;
    std::fflush(nullptr);
    _exit(0);
}

}

std::unique_ptr<platform::Service> make_updater_service()
{
    return std::make_unique<UpdaterService>();
}

Result<json> start_update(CommandCall const& call)
{
    platform::App* app = call.app;
    auto const* configuration = app ? app->state<UpdaterConfiguration>() : nullptr;
    if (!configuration)
        return Error { "state not managed for field `updater` on command start_update" };

    CheckSettings settings {
        .endpoints = configuration->endpoints,
        .time_limit = std::chrono::seconds(30),
        .current_version = configuration->current_version,
        .packaging_type = configuration->packaging_type,
    };
    if (call.cfg.update_url) {
        auto address = url::parse(*call.cfg.update_url);
        if (!address)
            return Error { address.error() };
        settings.endpoints = { address->href() };
    }
    if (auto valid = validate(settings); !valid)
        return Error { valid.error() };

    auto checked = check_for_update(settings);
    if (!checked)
        return Error { checked.error() };
    if (!*checked)
        return json { { "status", "latest" } };
    Release const& release = **checked;
    // Decided once, here: a Play pressed during the download does not stop it.
    if (call.cfg.game_launched.load())
        return json { { "status", "later" }, { "version", release.version } };

    app->emit("update-found", { { "notes", release.notes ? json(*release.notes) : json(nullptr) }, { "version", release.version } });
    auto bytes = download(release.url, [app](std::uint64_t done, std::optional<std::uint64_t> total) {
        app->emit("update-progress", { { "done", done }, { "total", total ? json(*total) : json(nullptr) } });
    });
    if (!bytes)
        return Error { bytes.error() };
    if (auto verified = verify_update(bytes->view(), release.signature, configuration->pubkey, release.version); !verified)
        return Error { verified.error() };
    if (auto installed = install(*app, bytes->view(), release, *configuration); !installed)
        return Error { installed.error() };

    // The installer was started but this process goes on: start anew.
    app->post([app] { app->restart(); });
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

}
