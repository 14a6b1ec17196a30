// The exchange on its own: the request it sends and how it ends. The site
// documents (fetch_test, fault_test) and the updater's check and download
// (src/update/tests) drive it through their callers.
#include "site/exchange.h"

#include "test_servers.h"

#include <gtest/gtest.h>

#include <mutex>

namespace valdora::site {
namespace {

using namespace std::chrono_literals;
using testing::Certificate;
using testing::FaultServer;
namespace faults = testing::faults;

// Site requests and the updater's differ only in their user agent and
// Accept; both keep libcurl's order of Host, User-Agent and Accept.
TEST(Exchange, SendsOnlyTheFixedHeadersInTheirOrder)
{
    std::mutex mutex;
    std::string seen;
    FaultServer server([&](FaultServer::Connection& connection, std::string const& head) {
        {
            std::lock_guard lock(mutex);
            seen = head.substr(0, head.find("\r\n\r\n") + 4);
        }
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    });
    std::string const host = server.origin().substr(std::string_view("https://").size());
    struct Case {
        char const* user_agent;
        char const* accept;
        std::string head;
    } const cases[] {
        { "ValdoraLauncher/0.1.3", "", "GET /doc HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: ValdoraLauncher/0.1.3\r\nAccept: */*\r\n\r\n" },
        { "valdora-updater/0.1.3", "application/json", "GET /doc HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: valdora-updater/0.1.3\r\nAccept: application/json\r\n\r\n" },
    };
    for (auto const& c : cases) {
        auto result = exchange({ .address = server.origin() + "/doc", .user_agent = c.user_agent, .accept = c.accept });
        EXPECT_EQ(result.end, ExchangeEnd::complete) << c.accept << ": " << result.error;
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen, c.head);
    }
}

// A script that answers "/start" with a redirect to `target` (made from the
// request's own Host when it starts with "/").
FaultServer::Script redirect_to(std::string target)
{
    return [target](FaultServer::Connection& connection, std::string const& head) {
        if (head.starts_with("GET /start ")) {
            connection.send("HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    };
}

FaultServer::Script answer(std::string response)
{
    return [response](FaultServer::Connection& connection, std::string const&) { connection.send(response); };
}

TEST(Exchange, EndsAsTheCallerAndTheRedirectPolicySay)
{
    FaultServer plain(answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"), Certificate::none);
    constexpr std::uint64_t cap = 64 * 1024;
    struct Case {
        char const* label;
        FaultServer::Script script;
        Schemes schemes;
        bool reader_stops;
        ExchangeEnd end;
        std::optional<int> status;                  // of the final head, when one arrived
        std::optional<std::uint64_t> content_length;
        char const* error;                          // a part of the error text
    } const cases[] {
        { "an informational head first", answer("HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
                                                "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"),
            Schemes::https_only, false, ExchangeEnd::complete, 200, 2, "" },
        { "a refusal", answer("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot here\n"),
            Schemes::https_only, false, ExchangeEnd::refused_at_head, 404, 9, "" },
        { "a size announced beyond the cap", faults::announced_length(cap + 1),
            Schemes::https_only, false, ExchangeEnd::body_too_large, 200, cap + 1, "" },
        { "a body that passes the cap", faults::endless_body(),
            Schemes::https_only, false, ExchangeEnd::body_too_large, 200, std::nullopt, "" },
        { "a reader that stops", faults::announced_length(1000),
            Schemes::https_only, true, ExchangeEnd::stopped_by_reader, 200, 1000, "" },
        { "a redirect to http, https only", redirect_to(plain.origin() + "/doc"),
            Schemes::https_only, false, ExchangeEnd::failed, std::nullopt, std::nullopt, "which is not https" },
        { "a redirect to http, both allowed", redirect_to(plain.origin() + "/doc"),
            Schemes::http_and_https, false, ExchangeEnd::complete, 200, 2, "" },
        { "a redirect without end", faults::redirect_loop(),
            Schemes::https_only, false, ExchangeEnd::failed, std::nullopt, std::nullopt, "more than 10 redirects in a row" },
    };
    for (auto const& c : cases) {
        FaultServer server(c.script);
        std::uint64_t taken = 0;
        auto result = exchange({
            .address = server.origin() + "/start",
            .user_agent = "test",
            .schemes = c.schemes,
            .limits = { .max_body = cap },
            .on_head = [](ResponseHead const& head) { return head.status >= 200 && head.status <= 299; },
            .on_piece = [&](std::string_view piece) {
                taken += piece.size();
                return !c.reader_stops; },
        });
        EXPECT_EQ(result.end, c.end) << c.label << ": " << result.error;
        ASSERT_EQ(result.head.has_value(), c.status.has_value()) << c.label;
        if (result.head) {
            EXPECT_EQ(result.head->status, *c.status) << c.label;
            EXPECT_EQ(result.head->content_length, c.content_length) << c.label;
        }
        EXPECT_NE(result.error.find(c.error), std::string::npos) << c.label << ": " << result.error;
        EXPECT_LE(taken, cap) << c.label;
        if (c.end == ExchangeEnd::refused_at_head || (c.end == ExchangeEnd::body_too_large && c.content_length)) {
            EXPECT_EQ(taken, 0u) << c.label << ": a piece of the body was taken";
        }
    }
}

TEST(ContentLength, OnlyPlainDecimalNumbersCount)
{
    struct Case {
        char const* value;
        std::optional<std::uint64_t> length;
    };
    Case const cases[] = {
        { "0", 0 },
        { "1234", 1234 },
        { "+1234", 1234 },
        { "001", 1 },
        { "18446744073709551615", 18446744073709551615ull },
        { "18446744073709551616", std::nullopt },
        { "", std::nullopt },
        { "+", std::nullopt },
        { "-1", std::nullopt },
        { "12 34", std::nullopt },
        { "0x10", std::nullopt },
        { "++1", std::nullopt },
        { "1,2", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_content_length(c.value), c.length) << c.value;
}

}
}
