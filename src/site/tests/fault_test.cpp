// Site servers and proxies that misbehave: every command still settles, with
// "offline" or no document, and never with half of one.
#include "site/site_commands.h"

#include "test_servers.h"

#include <gtest/gtest.h>

namespace valdora::site {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::Certificate;
using testing::FaultServer;
using testing::ScopedEnvironment;
using testing::TestProxy;
namespace faults = testing::faults;

constexpr auto short_bound = 1s;

// The result of `server_status` when a head arrived but the body did not.
json const online_without_document { { "fusions", nullptr }, { "online", true }, { "players", nullptr } };
json const offline { { "online", false } };

std::unique_ptr<StartupSettings> settings_for(std::string origin)
{
    auto settings = std::make_unique<StartupSettings>();
    settings->server = std::move(origin);
    return settings;
}

struct FaultCase {
    char const* label;
    FaultServer::Script script;
    json status; // `server_status` without its "ms"
};

void PrintTo(FaultCase const& c, std::ostream* out) { *out << c.label; }

class SiteFaults : public ::testing::TestWithParam<FaultCase> { };

TEST_P(SiteFaults, EndInOfflineOrNoDocument)
{
    FaultServer server(GetParam().script);
    auto cfg = settings_for(server.origin());
    FetchOptions const options { .exchange_bound = short_bound };

    auto status = server_status(*cfg, options);
    status.erase("ms");
    EXPECT_EQ(status, GetParam().status) << GetParam().label;
    EXPECT_EQ(news(*cfg, options), nullptr) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(Servers, SiteFaults, ::testing::Values(
    FaultCase { "connection reset mid-body", faults::reset_mid_body(), online_without_document },
    FaultCase { "closed before the announced end", faults::close_at_99_percent(), online_without_document },
    FaultCase { "head trickles past the bound", faults::trickle_head(), offline },
    FaultCase { "body trickles past the bound", faults::trickle_body(), offline }
), [](auto const& test) { return "case" + std::to_string(test.index); });

TEST(SiteFault, EndlessBodyStopsAtTheCapWithoutReadingOn)
{
    FaultServer server(faults::endless_body());
    auto cfg = settings_for(server.origin());
    auto status = server_status(*cfg);
    status.erase("ms");
    EXPECT_EQ(status, online_without_document);
    // The client hung up soon after its 8 MiB: what the server got rid of
    // is the cap plus the sockets' buffers, not the hundreds of megabytes it
    // would have sent to a reader without a cap.
    EXPECT_GE(server.bytes_sent(), 8u * 1024 * 1024);
    EXPECT_LT(server.bytes_sent(), 48u * 1024 * 1024);
}

TEST(SiteFault, RefusingProxyGivesOffline)
{
    FaultServer site(faults::endless_body());
    auto cfg = settings_for(site.origin());
    TestProxy refusing(TestProxy::Mode::refuse);
    struct Case {
        char const* label;
        std::string proxy;
    };
    Case const cases[] = {
        { "nothing listens at the proxy", "http://127.0.0.1:" + std::to_string(testing::closed_port()) },
        { "the proxy answers CONNECT with 403", refusing.address() },
    };
    for (auto const& c : cases) {
        ScopedEnvironment proxy("HTTPS_PROXY", c.proxy.c_str());
        EXPECT_EQ(server_status(*cfg), offline) << c.label;
        EXPECT_EQ(news(*cfg), nullptr) << c.label;
    }
    EXPECT_EQ(refusing.request_lines().size(), 2u);
    EXPECT_EQ(site.bytes_sent(), 0u) << "a request went past the proxy";
}

}
}
