/*
 * Turns the check settings into one of three results: a release to install, nothing, or an error.
 * check_for_update validates the settings first, then asks the endpoints in order and stops at the
 * first manifest it can read, or at a 204. The announced version, the phased rollout and the
 * packaging type are looked at after that loop, in that order.
 */
#include "update/check.h"

#include "common/try.h"
#include "update/request.h"
#include "update/rollout.h"
#include "url/url.h"

#include <nlohmann/json.hpp>

namespace valdora::update {

namespace {

// Manifests are a few kilobytes; a longer body is not one.
constexpr std::size_t max_manifest_size = 4 * 1024 * 1024;

}

Result<void> validate(CheckSettings const& settings)
{
    if (settings.endpoints.empty())
        return Error { "Updater does not have any endpoints set." };
    // Each endpoint is parsed as configured, before its address variables are filled in.
    for (auto const& endpoint : settings.endpoints) {
        if (TRY(url::parse(endpoint)).scheme() != "https")
            return Error { "The configured updater endpoint must use a secure protocol like `https`." };
    }
    return {};
}

Result<std::optional<Release>> check_for_update(CheckSettings const& settings)
{
    TRY(validate(settings));

    // The latest failure to fetch or read a manifest. A bad status leaves it alone: invalid JSON
    // from the first endpoint and a 404 from the second reports the JSON error.
    std::optional<Error> remembered;
    std::optional<Manifest> taken;
    std::optional<int> rollout;
    for (auto const& endpoint : settings.endpoints) {
        auto const address = TRY(url::parse(substitute_address_variables(endpoint, settings.current_version, settings.packaging_type)));

        std::string body;
        auto request = updater_request(address.href());
        request.accept = "application/json";
        request.roots = settings.roots;
        request.limits = { .time_limit = settings.time_limit, .max_body = max_manifest_size };
        // 204 and refusals are decided by their status alone.
        request.on_head = [](site::ResponseHead const& head) { return head.status >= 200 && head.status <= 299 && head.status != 204; };
        request.on_piece = [&](std::string_view piece) {
            body.append(piece);
            return true;
        };
        auto const result = site::exchange(request);
        if (result.end == site::ExchangeEnd::body_too_large) {
            remembered = Error { "the update manifest is larger than " + std::to_string(max_manifest_size) + " bytes" };
            continue;
        }
        // A refusal at the head goes on, because the status that decides below is known by then.
        if (result.end != site::ExchangeEnd::complete && result.end != site::ExchangeEnd::refused_at_head) {
            remembered = Error { request_error(request.address, result) };
            continue;
        }
        int const status = result.head->status;
        // Ends the whole check, whatever earlier endpoints answered; later ones are not asked.
        if (status == 204)
            return std::optional<Release>();
        if (status < 200 || status > 299)
            continue;
        // With exceptions turned off, bad input gives a discarded value instead of a throw.
        auto document = nlohmann::json::parse(body, nullptr, false);
        if (document.is_discarded()) {
            remembered = Error { "the update manifest is not valid JSON" };
            continue;
        }
        auto manifest = read_manifest(document);
        if (!manifest) {
            remembered = Error { manifest.error() };
            continue;
        }
        // An unreadable figure rejects the whole manifest, so the next endpoint is tried.
        auto figure = read_rollout(document);
        if (!figure) {
            remembered = Error { figure.error() };
            continue;
        }
        taken = std::move(*manifest);
        rollout = *figure;
        remembered.reset();
        break;
    }
    if (remembered)
        return *remembered;
    // Reached when every endpoint answered with a status outside 200 to 299.
    if (!taken)
        return Error { "Could not fetch a valid release JSON from the remote" };

    auto current = parse_version_text(settings.current_version);
    if (!current)
        return Error { "invalid running version: " + current.error() };
    // An equal version counts as not newer: running 1.2.0 with 1.2.0 announced gives nothing.
    if (compare_precedence(taken->version, *current) != std::strong_ordering::greater)
        return std::optional<Release>();
    if (rollout) {
        int const number = settings.installation_number ? settings.installation_number() : installation_number(data_folder());
        if (!takes_release(rollout, number))
            return std::optional<Release>();
    }
    auto targets = target_keys(settings.packaging_type);
    return std::optional<Release>(TRY(choose_release(*taken, targets)));
}

}
