/*
 * Prepares the updater's folders at start and, on command, takes an update from the check to a
 * started installer, after which the process ends. The service hands its configuration and folders
 * to the App, where start_update looks them up by type, so the service has to be initialised
 * before the command can work. The command stops at the first step that does not succeed, and
 * nothing is written to disk as an installer before the signature is verified. Errors up to that
 * writing are returned and leave no failure record. A failed start of the installer, or a
 * hand-over to the software installer, is recorded, and that record holds the same version back on
 * later runs.
 */
#include "update/updater.h"

#include "common/try.h"
#include "config/config.h"
#include "platform/folders.h"
#include "platform/support_log.h"
#include "update/check.h"
#include "update/configuration.h"
#include "update/download.h"
#include "update/failure_record.h"
#include "update/hand_over.h"
#include "update/minisign.h"
#include "url/url.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace valdora::update {

namespace {

using nlohmann::json;
using platform::log_line;

// The updater's own folders, checked once at start; empty when refused.
struct UpdaterFolders {
    // Empty when the cache folder is unknown or could not be made private; start_update then
    // passes the empty string on in the hand-over settings.
    std::string downloads; // private: the download folders are made here
    // When empty, no record is read or written, so no version is held back.
    std::string state; // private: the failure record
};

class UpdaterService final : public platform::Service {
public:
    std::string_view name() const override { return "updater"; }
    // Neither folder is required: if one cannot be had, its field stays empty and the launcher
    // still starts.
    Result<void> initialise(platform::App& app) override
    {
        auto configuration = std::make_shared<UpdaterConfiguration>(built_in_configuration());
        auto folders = std::make_shared<UpdaterFolders>();
        if (auto cache = platform::cache_folder(config::application_identifier); cache) {
            std::string const downloads = *cache + "/updates";
            if (auto made = platform::make_private_folder(downloads); made) {
                // A folder an installer ran from, or one a killed launcher
                // left; a package the software installer may still read stays.
                remove_leftover_downloads(downloads, hold_back_period);
                folders->downloads = downloads;
            } else {
                log_line("update: " + made.error());
            }
        }
        if (auto state = platform::state_folder(config::package_name); state) {
            if (auto made = platform::make_private_folder(*state); made) {
                folders->state = *state;
                auto record = read_failure_record(*state);
                // Done at start, before start_update can read the record, so a failure the running
                // version has made pointless holds nothing back.
                if (record && outdated_by(*record, configuration->current_version)) {
                    remove_failure_record(*state);
                    log_line("update: " + configuration->current_version + " runs; the record of " + record->version + " failing is removed");
                }
            }
        }
        // Both objects are handed over only once their fields are filled. The folders are managed
        // even when both paths are empty.
        app.manage(std::move(configuration));
        app.manage(std::move(folders));
        return {};
    }
};

// An ordinary result, not an Error, so the caller receives the version and the reason as data.
json failed(std::string const& version, std::string const& reason)
{
    return { { "reason", reason }, { "status", "failed" }, { "version", version } };
}

// Failing to write the record is only logged, so the caller's own outcome stands.
void record_failure(UpdaterFolders const* folders, std::string const& version, std::string const& reason)
{
    if (!folders || folders->state.empty())
        return;
    if (auto written = write_failure_record(folders->state, { version, static_cast<std::int64_t>(std::time(nullptr)), reason }); !written)
        log_line("update: " + written.error());
}

// The installer has it from here: let go of what it needs (the
// single-instance lock) and end.
[[noreturn]] void end_for_installer(platform::App& app)
{
    // _exit runs no destructors or exit handlers and flushes no stdio buffers, so the clean-up and
    // the flush have to be done by hand before it.
    app.cleanup_before_exit();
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
    // May be null, unlike the configuration; the uses below check for that.
    auto const* folders = app->state<UpdaterFolders>();

    CheckSettings settings {
        .endpoints = configuration->endpoints,
        .time_limit = std::chrono::seconds(30),
        .current_version = configuration->current_version,
        .packaging_type = configuration->packaging_type,
    };
    // The given address replaces the whole list of built-in endpoints. One that does not parse
    // ends the command here.
    if (call.cfg.update_url) {
        settings.endpoints = { TRY(url::parse(*call.cfg.update_url)).href() };
    }
    // Comes after the replacement, so that a configured address has to pass the same validation,
    // and before anything is sent.
    TRY(validate(settings));

    auto checked = check_for_update(settings);
    if (!checked) {
        log_line("update: the check failed: " + checked.error());
        return Error { checked.error() };
    }
    // Two layers: the Result tells whether the check worked, the optional inside it whether there
    // is a newer release.
    if (!*checked) {
        log_line("update: " + configuration->current_version + " is the latest");
        return json { { "status", "latest" } };
    }
    // Refers into `checked`, which has to stay alive and unchanged to the end of the function.
    Release const& release = **checked;
    // Decided once, here: a Play pressed during the download does not stop it.
    if (call.cfg.game_launched.load()) {
        log_line("update: " + release.version + " is left for the next start: a game was started");
        return json { { "status", "later" }, { "version", release.version } };
    }
    // The same version failed (or went to the software installer) lately:
    // not handed over again by itself; a newer one is tried at once.
    if (auto record = folders && !folders->state.empty() ? read_failure_record(folders->state) : std::nullopt;
        record && holds_back(*record, release.version, std::time(nullptr))) {
        log_line("update: " + release.version + " is held back: it failed less than a day ago (" + record->reason + ")");
        // The record is not written again, so its time stays that of the real failure; renewing it
        // at every start would hold the version back for good.
        return failed(release.version, record->reason);
    }

    log_line("update: found " + release.version + ", downloading");
    app->emit("update-found", { { "notes", release.notes ? json(*release.notes) : json(nullptr) }, { "version", release.version } });
    // The total is missing when the download does not know its size, and is then sent as null.
    auto bytes = download(release.url, [app](std::uint64_t done, std::optional<std::uint64_t> total) {
        app->emit("update-progress", { { "done", done }, { "total", total ? json(*total) : json(nullptr) } });
    });
    if (!bytes) {
        log_line("update: the download of " + release.version + " failed: " + bytes.error());
        return Error { bytes.error() };
    }
    // The bytes are still only in memory here. The version goes in as well, so that a correctly
    // signed installer of another version is refused.
    if (auto verified = verify_update(bytes->view(), release.signature, configuration->pubkey, release.version); !verified) {
        log_line("update: " + release.version + " was refused: " + verified.error());
        return Error { verified.error() };
    }
    HandOverSettings const hand_over_settings { .downloads = folders ? folders->downloads : std::string() };
    auto prepared = prepare_installer(bytes->view(), release.version, *configuration, hand_over_settings);
    if (!prepared) {
        log_line("update: the installer of " + release.version + " could not be written: " + prepared.error());
        return Error { prepared.error() };
    }

    auto const command_line = app->arguments();
    // Drops the program's own name, leaving what the user passed. The check for empty is needed
    // because subspan(1) of an empty span is undefined.
    auto const own_arguments = command_line.empty() ? command_line : command_line.subspan(1);
    log_line("update: starting the installer of " + release.version);
    auto handed = start_installer(*prepared, *configuration, own_arguments, hand_over_settings);
    if (!handed) {
        // The launcher goes on, still the only one: it kept its lock.
        log_line("update: the installation of " + release.version + " failed: " + handed.error());
        record_failure(folders, release.version, handed.error());
        return failed(release.version, handed.error());
    }
    if (*handed == HandedTo::SoftwareInstaller) {
        // Whether it is ever installed is not known here: not handed over
        // again at every start.
        record_failure(folders, release.version, std::string(handed_to_software_installer));
        log_line("update: " + release.version + " was handed to the software installer");
    } else {
        log_line("update: the installer of " + release.version + " is ready; the launcher ends for it");
    }
    // Does not return, so the record above has to be written before this call.
    end_for_installer(*app);
}

}
