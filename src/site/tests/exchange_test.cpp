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
    // The handler writes `seen` and the loop below reads it, so both sides hold this mutex while
    // they touch it.
    std::mutex mutex;
    std::string seen;
    FaultServer server([&](FaultServer::Connection& connection, std::string const& head) {
        {
            std::lock_guard lock(mutex);
            // The 4 keeps the blank line that ends the head, so the comparison also proves that
            // nothing follows the last header. Without a blank line, npos + 4 wraps to 3 and the
            // three characters left match no case.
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
        // Taken only after the exchange has returned and released at the end of each round. Held
        // across `exchange`, it would block the handler, which needs it before it answers.
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen, c.head);
    }
}

TEST(Exchange, EndsAsTheCallerAndTheRedirectPolicySay)
{
    // Every script below gets this server's origin, so it stands outside the loop and outlives the
    // servers made there.
    FaultServer plain(testing::exchange_case_script("a plain document", ""), Certificate::none);
    for (auto const& c : testing::exchange_cases()) {
        FaultServer server(testing::exchange_case_script(c.label, plain.origin()));
        testing::check_exchange_case(c, server.origin());
    }
}

TEST(ContentLength, OnlyPlainDecimalNumbersCount)
{
    struct Case {
        char const* value;
        std::optional<std::uint64_t> length;
    };
    // The limit is an unsigned 64-bit number: 18446744073709551615 is 2^64 - 1 and counts, while
    // one more must give no length instead of wrapping to 0. One leading plus and leading zeros
    // are accepted.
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
