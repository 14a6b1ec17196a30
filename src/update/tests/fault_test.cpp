// Update servers and proxies that misbehave: the check and the download end
// with an error the player is shown, and a download that failed hands over
// nothing to verify or install.
#include "site/tests/test_servers.h"
#include "update/check.h"
#include "update/download.h"

#include <gtest/gtest.h>

namespace valdora::update {
namespace {

using namespace std::chrono_literals;
using site::testing::Certificate;
using site::testing::FaultServer;
using site::testing::ScopedEnvironment;
using site::testing::TestProxy;
namespace faults = site::testing::faults;

constexpr std::uint64_t small_cap = 4 * 1024 * 1024;

struct FaultCase {
    char const* label;
    FaultServer::Script script;
    Certificate certificate;
    char const* check_error; // a part of the check's error text
    char const* download_error; // a part of the download's error text
    // How long the check may take and the download may stall: short where
    // the fault is a server too slow, long enough elsewhere for a loaded
    // machine's TLS handshakes (ten of them for a redirect loop).
    std::chrono::seconds limit { 20s };
};

// Every failure of the request itself is reported with the address first.
constexpr char const* request_failed = "error sending request for url (";

void PrintTo(FaultCase const& c, std::ostream* out) { *out << c.label; }

class UpdateFaults : public ::testing::TestWithParam<FaultCase> { };

TEST_P(UpdateFaults, CheckAndDownloadFailWithAReason)
{
    auto const& c = GetParam();
    FaultServer server(c.script, c.certificate);
    std::string const address = server.origin() + "/download/latest.json";

    auto checked = check_for_update({ .endpoints = { address }, .time_limit = c.limit, .current_version = "0.1.3" });
    ASSERT_FALSE(checked.ok()) << c.label;
    EXPECT_NE(checked.error().find(c.check_error), std::string::npos) << c.label << ": " << checked.error();

    std::optional<std::uint64_t> total;
    std::uint64_t done = 0;
    auto bytes = download(address, [&](std::uint64_t now, std::optional<std::uint64_t> announced) {
        EXPECT_GT(now, done) << c.label;
        done = now;
        total = announced;
    }, { .stall_limit = c.limit, .max_size = small_cap });
    ASSERT_FALSE(bytes.ok()) << c.label;
    EXPECT_NE(bytes.error().find(c.download_error), std::string::npos) << c.label << ": " << bytes.error();
    if (total) {
        EXPECT_LT(done, *total) << c.label << ": the progress reached the end";
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, UpdateFaults, ::testing::Values(
    FaultCase { "connection reset mid-body", faults::reset_mid_body(), Certificate::localhost, request_failed, request_failed },
    FaultCase { "stops at 99 %", faults::close_at_99_percent(), Certificate::localhost, request_failed, request_failed },
    FaultCase { "head trickles", faults::trickle_head(), Certificate::localhost, "timed out", request_failed, 1s },
    FaultCase { "body trickles", faults::trickle_body(), Certificate::localhost, "timed out", request_failed, 1s },
    FaultCase { "endless body", faults::endless_body(), Certificate::localhost,
        "the update manifest is larger than 4194304 bytes", "the installer is larger than 4194304 bytes" },
    FaultCase { "gigabytes announced", faults::announced_length(5'000'000'000), Certificate::localhost,
        "the update manifest is larger than 4194304 bytes", "the installer is larger than 4194304 bytes" },
    FaultCase { "endless redirects", faults::redirect_loop(), Certificate::localhost, "redirects", "redirects" },
    FaultCase { "certificate for another name", faults::announced_length(10), Certificate::mismatch, request_failed, request_failed },
    FaultCase { "expired certificate", faults::announced_length(10), Certificate::expired, "expired", "expired" }
), [](auto const& test) { return "case" + std::to_string(test.index); });

TEST(UpdateFault, DownloadOfAnEndlessBodyStopsAtTheCap)
{
    FaultServer server(faults::endless_body());
    std::uint64_t done = 0;
    auto bytes = download(server.origin() + "/installer", [&](std::uint64_t now, auto) { done = now; }, { .max_size = small_cap });
    ASSERT_FALSE(bytes.ok());
    EXPECT_LE(done, small_cap);
    // Stopped at the cap, not after reading on: the server got rid of the
    // cap and the sockets' buffers, far from the 512 MiB it would send.
    EXPECT_LT(server.bytes_sent(), 40u * 1024 * 1024);

    // A size announced beyond the cap is refused before the body.
    FaultServer announcing(faults::announced_length(5'000'000'000));
    done = 0;
    bytes = download(announcing.origin() + "/installer", [&](std::uint64_t now, auto) { done = now; }, { .max_size = small_cap });
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(done, 0u) << "a piece was taken";
}

TEST(UpdateFault, RefusingProxyFailsTheCheckAndTheDownload)
{
    FaultServer site(faults::announced_length(10));
    TestProxy refusing(TestProxy::Mode::refuse);
    struct Case {
        char const* label;
        std::string proxy;
        char const* error; // a part of the error text
    };
    Case const cases[] = {
        { "nothing listens at the proxy", "http://127.0.0.1:" + std::to_string(site::testing::closed_port()), "127.0.0.1" },
        { "the proxy answers CONNECT with 403", refusing.address(), "403" },
    };
    for (auto const& c : cases) {
        ScopedEnvironment proxy("HTTPS_PROXY", c.proxy.c_str());
        auto checked = check_for_update({ .endpoints = { site.origin() + "/latest.json" }, .time_limit = 5s, .current_version = "0.1.3" });
        ASSERT_FALSE(checked.ok()) << c.label;
        EXPECT_TRUE(checked.error().starts_with(request_failed)) << c.label << ": " << checked.error();
        EXPECT_NE(checked.error().find(c.error), std::string::npos) << c.label << ": " << checked.error();
        auto bytes = download(site.origin() + "/installer", {}, { .stall_limit = 5s });
        ASSERT_FALSE(bytes.ok()) << c.label;
        EXPECT_NE(bytes.error().find(c.error), std::string::npos) << c.label << ": " << bytes.error();
    }
    EXPECT_EQ(site.bytes_sent(), 0u) << "a request went past the proxy";
}

}
}
