/*
 * Builds the JSON replies for the launcher page. One command answers from the settings alone; the
 * others fetch a fixed path from the site and reduce the fetch outcome to JSON, so a failed
 * request becomes an ordinary value instead of an error. The overloads without options pass
 * default ones on.
 */
#include "site/site_commands.h"

#include "config/config.h"

#include <chrono>
#include <string>

namespace valdora::site {

namespace {

// Gives null both for a missing member and for a document that is not an object, such as an array.
// Uses find() because operator[] on a const value requires the key to exist.
nlohmann::json member_or_null(nlohmann::json const& value, char const* name)
{
    if (value.is_object()) {
        auto found = value.find(name);
        if (found != value.end())
            return *found;
    }
    return nullptr;
}

nlohmann::json online_result(HeadTime head_time, nlohmann::json const& document)
{
    // The cast drops the fraction: 12.9 ms becomes 12. A negative count would wrap to a huge
    // number as unsigned, hence the zero below.
    auto const ms = std::chrono::duration_cast<std::chrono::milliseconds>(head_time).count();
    return {
        { "fusions", member_or_null(document, "fusions") },
        { "ms", static_cast<std::uint64_t>(ms < 0 ? 0 : ms) },
        { "online", true },
        { "players", member_or_null(document, "players") },
    };
}

// Refused, unreadable and unanswered requests all become the same null. The outcome is taken by
// value so that its JSON can be moved out.
nlohmann::json document_or_null(FetchOutcome outcome)
{
    if (auto* document = std::get_if<Document>(&outcome))
        return std::move(document->value);
    return nullptr;
}

}

nlohmann::json launcher_info(StartupSettings const& cfg)
{
    return {
        { "platform", "windows" },
        { "prod", cfg.server == config::built_in_origin },
        { "server", cfg.server },
        { "version", std::string(config::version) },
    };
}

nlohmann::json server_status(StartupSettings const& cfg, FetchOptions const& options)
{
    auto outcome = fetch_site_document(cfg, showcase_path, options);
    // The explicit return type gives all branches the one type std::visit needs. A 503 yields code
    // 503 and offline, while a 2xx answer with an unreadable body still counts as online, with
    // null `players` and `fusions`.
    return std::visit([](auto const& result) -> nlohmann::json {
        using Kind = std::decay_t<decltype(result)>;
        if constexpr (std::is_same_v<Kind, NoResponse>)
            return { { "online", false } };
        else if constexpr (std::is_same_v<Kind, Refused>)
            return { { "code", result.status }, { "online", false } };
        else if constexpr (std::is_same_v<Kind, Document>)
            return online_result(result.head_time, result.value);
        else
            return online_result(result.head_time, nullptr);
    }, outcome);
}

nlohmann::json server_status(StartupSettings const& cfg)
{
    return server_status(cfg, FetchOptions {});
}

nlohmann::json news(StartupSettings const& cfg)
{
    return news(cfg, FetchOptions {});
}

nlohmann::json app_update(StartupSettings const& cfg)
{
    return app_update(cfg, FetchOptions {});
}

nlohmann::json news(StartupSettings const& cfg, FetchOptions const& options)
{
    return document_or_null(fetch_site_document(cfg, news_feed_path, options));
}

nlohmann::json app_update(StartupSettings const& cfg, FetchOptions const& options)
{
    return document_or_null(fetch_site_document(cfg, mobile_app_path, options));
}

}
