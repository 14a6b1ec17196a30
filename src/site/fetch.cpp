/*
 * Turns one HTTP exchange into one of four outcomes. The body is gathered in memory while the
 * exchange runs, and only afterwards is the result sorted by a chain of checks whose order
 * matters: head and time limit, status, complete body, then JSON.
 */
#include "site/fetch.h"

#include "config/config.h"
#include "site/exchange.h"
#include "site/json_document.h"

#include <string>

namespace valdora::site {

namespace {

using Clock = std::chrono::steady_clock;

// Bodies larger than this are not held in memory; such a body is unreadable.
// Site documents are a few kilobytes.
constexpr std::uint64_t max_body_size = 8 * 1024 * 1024;

bool is_success(int status) { return status >= 200 && status <= 299; }

HeadTime time_since(Clock::time_point start, Clock::time_point instant)
{
    return instant < start ? HeadTime::zero() : std::chrono::duration_cast<HeadTime>(instant - start);
}

}

FetchOutcome fetch_site_document(std::string_view origin, std::string_view path, FetchOptions const& options)
{
    Clock::time_point const start = Clock::now();
    std::string address;
    address.reserve(origin.size() + path.size());
    address.append(origin).append(path);

    std::string body;
    // The callbacks may hold `body` by reference because exchange() calls them only before it
    // returns.
    auto const result = exchange({
        .address = std::move(address),
        .user_agent = std::string(config::user_agent),
        .schemes = Schemes::http_and_https,
        .roots = options.roots,
        .limits = { .time_limit = options.exchange_bound, .max_body = max_body_size },
        // The body of a refusal is not read.
        .on_head = [](ResponseHead const& head) { return is_success(head.status); },
        .on_piece = [&](std::string_view piece) {
            body.append(piece);
            return true; },
    });

    // A time limit that passes in mid-body counts as no response, even though a 200 head had
    // arrived.
    if (!result.head || result.end == ExchangeEnd::time_limit_passed)
        return NoResponse {};
    HeadTime const head_time = time_since(start, result.head->arrived);
    // Tested before `end`: a 404 ends as `refused_at_head`, not `complete`, and would otherwise
    // come out as Unreadable.
    if (!is_success(result.head->status))
        return Refused { static_cast<std::uint16_t>(result.head->status), head_time };
    // A partial body, such as one cut off at 8 MiB, is never parsed.
    if (result.end != ExchangeEnd::complete)
        return Unreadable { head_time };
    if (auto value = read_json_document(body))
        return Document { std::move(*value), head_time };
    return Unreadable { head_time };
}

FetchOutcome fetch_site_document(StartupSettings const& cfg, std::string_view path, FetchOptions const& options)
{
    return fetch_site_document(cfg.server, path, options);
}

}
