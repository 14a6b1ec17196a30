// The exchange through WinHTTP against real servers: the development site
// and the site tests' servers, both run natively on 127.0.0.1 by
// scripts/test-windows.sh, which names them in two variables:
//   VALDORA_DEVSITE       the development site's https origin
//   VALDORA_SITE_SERVERS  the list site_test_servers wrote ("<name> <origin>" lines)
#include "site/exchange.h"
#include "site/fetch.h"

#include "server_cases.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace valdora::site {
namespace {

using namespace std::chrono_literals;
using testing::Certificate;

// Wine checks a certificate's names against the DNS names only, never its IP
// addresses, so the servers are reached by the name their certificates
// share: "localhost".
std::string on_localhost(std::string origin)
{
    auto at = origin.find("://127.0.0.1:");
    if (at != std::string::npos)
        origin.replace(at + 3, std::string_view("127.0.0.1").size(), "localhost");
    return origin;
}

std::string devsite()
{
    char const* origin = std::getenv("VALDORA_DEVSITE");
    return origin ? on_localhost(origin) : "";
}

// The origin of the named server of site_test_servers.
std::string server(std::string const& name)
{
    static std::map<std::string, std::string> const origins = [] {
        std::map<std::string, std::string> read;
        if (char const* list = std::getenv("VALDORA_SITE_SERVERS")) {
            std::ifstream in(list);
            std::string server_name;
            std::string origin;
            while (in >> server_name >> origin)
                read[server_name] = on_localhost(origin);
        }
        return read;
    }();
    auto found = origins.find(name);
    return found == origins.end() ? std::string() : found->second;
}

// Wine's WinHTTP lacks a few things Windows has; the cases that need them
// are named and left out under Wine, never weakened.
bool under_wine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

bool wine_cannot_show(std::string_view label, std::string_view why)
{
    if (!under_wine())
        return false;
    std::printf("Wine cannot show: %.*s (%.*s)\n", static_cast<int>(label.size()), label.data(), static_cast<int>(why.size()), why.data());
    return true;
}

template<typename Kind>
bool holds(FetchOutcome const& outcome) { return std::holds_alternative<Kind>(outcome); }

TEST(WinHttpExchange, ReadsTheDevelopmentSiteWithTheTestAuthorityOnly)
{
    ASSERT_FALSE(devsite().empty()) << "VALDORA_DEVSITE is not set";
    auto outcome = fetch_site_document(devsite(), "/api/public/showcase");
    ASSERT_TRUE(holds<Document>(outcome)) << "outcome " << outcome.index();
    EXPECT_TRUE(std::get<Document>(outcome).value.contains("players"));

    // The release's roots lack the test authority; the system's store is
    // never asked.
    EXPECT_TRUE(holds<NoResponse>(fetch_site_document(devsite(), "/api/public/showcase", { .roots = &public_roots() })));
    auto refused = exchange({ .address = devsite() + "/api/public/showcase", .user_agent = "test", .roots = &public_roots() });
    EXPECT_EQ(refused.end, ExchangeEnd::failed);
    EXPECT_NE(refused.error.find("not issued by an authority the launcher trusts"), std::string::npos) << refused.error;
    EXPECT_GT(public_roots().size(), 100u);
    EXPECT_EQ(built_in_roots().size(), public_roots().size() + 1);
}

// The request's head, as the server received it: the request line and the
// headers by name.
struct SeenHead {
    std::string request_line;
    std::map<std::string, std::string> headers;
};

SeenHead read_head(std::string const& text)
{
    SeenHead seen;
    std::istringstream in(text);
    std::string line;
    std::getline(in, seen.request_line);
    if (!seen.request_line.empty() && seen.request_line.back() == '\r')
        seen.request_line.pop_back();
    while (std::getline(in, line) && line != "\r" && !line.empty()) {
        if (line.back() == '\r')
            line.pop_back();
        auto colon = line.find(':');
        seen.headers[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return seen;
}

// WinHTTP writes its headers in its own order and adds the connection's
// keep-alive; nothing else is sent.
TEST(WinHttpExchange, SendsOnlyTheFixedHeaders)
{
    std::string const origin = server("headers");
    ASSERT_FALSE(origin.empty()) << "VALDORA_SITE_SERVERS does not name the servers";
    std::string const host = origin.substr(std::string_view("https://").size());
    struct Case {
        char const* user_agent;
        char const* accept;
        char const* sent_accept;
    } const cases[] {
        { "ValdoraLauncher/0.1.3", "", "*/*" },
        { "valdora-updater/0.1.3", "application/json", "application/json" },
    };
    for (auto const& c : cases) {
        std::string body;
        auto result = exchange({ .address = origin + "/doc?q=1", .user_agent = c.user_agent, .accept = c.accept, .on_piece = [&](std::string_view piece) {
                                    body.append(piece);
                                    return true; } });
        ASSERT_EQ(result.end, ExchangeEnd::complete) << result.error;
        auto seen = read_head(body);
        EXPECT_EQ(seen.request_line, "GET /doc?q=1 HTTP/1.1");
        std::map<std::string, std::string> expected {
            { "Host", host },
            { "User-Agent", c.user_agent },
            { "Accept", c.sent_accept },
        };
        if (seen.headers.contains("Connection"))
            expected["Connection"] = "Keep-Alive";
        EXPECT_EQ(seen.headers, expected) << body;
    }
}

TEST(WinHttpExchange, EndsAsTheCallerAndTheRedirectPolicySay)
{
    auto const cases = testing::exchange_cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string const origin = server("exchange-" + std::to_string(i));
        ASSERT_FALSE(origin.empty()) << cases[i].label;
        if (std::string_view(cases[i].label) == "an informational head first"
            && wine_cannot_show(cases[i].label, "Wine's WinHTTP hands a 103 head over as the final one; the exchange then fails"))
            continue;
        testing::check_exchange_case(cases[i], origin);
    }
}

TEST(WinHttpExchange, FollowsTenRedirectsAndNotAnEleventh)
{
    std::string const origin = server("hops");
    ASSERT_FALSE(origin.empty());
    auto ten = fetch_site_document(origin, "/hop/10");
    ASSERT_TRUE(holds<Document>(ten)) << "outcome " << ten.index();
    EXPECT_EQ(std::get<Document>(ten).value["players"], "arrived");
    auto eleven = exchange({ .address = origin + "/hop/11", .user_agent = "test" });
    EXPECT_EQ(eleven.end, ExchangeEnd::failed);
    EXPECT_EQ(eleven.error, "more than 10 redirects in a row");
}

// Each refusal says what was wrong with the server's certificate.
char const* certificate_error(Certificate certificate)
{
    switch (certificate) {
    case Certificate::stray:
        return "not issued by an authority the launcher trusts";
    case Certificate::mismatch:
        return "for another host name";
    case Certificate::expired:
        return "has expired";
    default:
        return "";
    }
}

TEST(WinHttpExchange, VerifiesChainNameAndVersion)
{
    auto const cases = testing::tls_cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const& c = cases[i];
        std::string const origin = server("tls-" + std::to_string(i));
        ASSERT_FALSE(origin.empty()) << c.label;
        if (c.range == testing::TlsRange::tls13_only && wine_cannot_show(c.label, "Wine's WinHTTP offers TLS 1.2 at most"))
            continue;
        auto outcome = fetch_site_document(origin, "/doc");
        EXPECT_EQ(holds<Document>(outcome), c.reachable) << c.label;
        if (c.reachable)
            continue;
        EXPECT_TRUE(holds<NoResponse>(outcome)) << c.label;
        auto result = exchange({ .address = origin + "/doc", .user_agent = "test" });
        EXPECT_EQ(result.end, ExchangeEnd::failed) << c.label;
        EXPECT_FALSE(result.head.has_value()) << c.label;
        // Wine's own check of names and dates fails the handshake without
        // saying why; Windows says why, and the untrusted root is ours to find.
        if ((c.certificate == Certificate::mismatch || c.certificate == Certificate::expired)
            && wine_cannot_show(c.label, "which check failed: Wine reports a failed handshake (12157)"))
            continue;
        EXPECT_NE(result.error.find(certificate_error(c.certificate)), std::string::npos) << c.label << ": " << result.error;
    }
}

// How many request bytes the counted server `name` has received so far.
std::string received_by(std::string const& name)
{
    std::string body;
    auto result = exchange({ .address = server("received") + "/received/" + name, .user_agent = "test", .schemes = Schemes::http_and_https,
                             .on_piece = [&](std::string_view piece) {
                                 body.append(piece);
                                 return true; } });
    return result.end == ExchangeEnd::complete ? body : "no answer: " + result.error;
}

// A server whose certificate fails is left before the request is written:
// it never sees the request line, let alone the headers. A good one, counted
// the same way, shows that the count sees a request.
TEST(WinHttpExchange, SendsNoRequestToAServerWhoseCertificateFails)
{
    struct Case {
        char const* name;
        Certificate certificate;
    } const cases[] {
        { "stray", Certificate::stray },
        { "mismatch", Certificate::mismatch },
        { "expired", Certificate::expired },
    };
    for (auto const& c : cases) {
        std::string const origin = server(std::string("counted-") + c.name);
        ASSERT_FALSE(origin.empty()) << "VALDORA_SITE_SERVERS does not name the servers";
        auto result = exchange({ .address = origin + "/doc", .user_agent = "test" });
        EXPECT_EQ(result.end, ExchangeEnd::failed) << c.name;
        EXPECT_FALSE(result.head.has_value()) << c.name;
        if (c.certificate == Certificate::stray || !under_wine()) {
            EXPECT_NE(result.error.find(certificate_error(c.certificate)), std::string::npos) << c.name << ": " << result.error;
        }
        // Wine calls back before sending and takes the close, yet sends the
        // request all the same; its own checks of names and dates fail the
        // handshake, so those servers get nothing there either.
        if (c.certificate == Certificate::stray
            && wine_cannot_show("a stray authority's server gets no request",
                                "Wine sends the request after the callback closed its handle"))
            continue;
        EXPECT_EQ(received_by(c.name), "0") << c.name;
    }

    auto good = exchange({ .address = server("counted-good") + "/doc", .user_agent = "test" });
    EXPECT_EQ(good.end, ExchangeEnd::complete) << good.error;
    std::string const count = received_by("good");
    EXPECT_TRUE(!count.empty() && count != "0" && std::isdigit(static_cast<unsigned char>(count[0]))) << count;
}

// The servers give a client that waits long enough the whole document, so
// only the limit under test ends these exchanges.
TEST(WinHttpExchange, KeepsTheStallAndTimeLimits)
{
    struct Case {
        char const* server;
        ExchangeLimits limits;
        ExchangeEnd end;
        char const* error;
    } const cases[] {
        { "stall", { .stall_limit = 1s }, ExchangeEnd::failed, "the transfer stalled: under 1 bytes a second for 1 s" },
        { "trickle-body", { .stall_limit = 1s, .minimum_rate = 100 }, ExchangeEnd::failed, "under 100 bytes a second" },
        { "trickle-body", { .time_limit = 1500ms }, ExchangeEnd::time_limit_passed, "timed out after 1500 milliseconds" },
        { "trickle-head", { .time_limit = 1500ms }, ExchangeEnd::time_limit_passed, "timed out after 1500 milliseconds" },
        { "silent", { .time_limit = 1500ms }, ExchangeEnd::time_limit_passed, "timed out after 1500 milliseconds" },
        { "silent", { .stall_limit = 1s }, ExchangeEnd::failed, "the transfer stalled" },
    };
    for (auto const& c : cases) {
        std::string const origin = server(c.server);
        ASSERT_FALSE(origin.empty()) << c.server;
        if (std::string_view(c.server) == "trickle-head"
            && wine_cannot_show("a head that trickles past the time limit", "Wine ignores the time limit on the response head"))
            continue;
        auto result = exchange({ .address = origin + "/doc", .user_agent = "test", .limits = c.limits });
        EXPECT_EQ(result.end, c.end) << c.server << ": " << result.error;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << c.server << ": " << result.error;
    }
}

TEST(WinHttpExchange, BodiesCutShortFail)
{
    for (char const* name : { "reset-mid-body", "close-at-99-percent" }) {
        std::string const origin = server(name);
        ASSERT_FALSE(origin.empty()) << name;
        auto result = exchange({ .address = origin + "/doc", .user_agent = "test", .limits = { .time_limit = 10s } });
        EXPECT_EQ(result.end, ExchangeEnd::failed) << name << ": " << result.error;
        ASSERT_TRUE(result.head.has_value()) << name;
        EXPECT_EQ(result.head->status, 200) << name;
    }
}

}
}
