/*
 * Fetches documents from servers on the loopback address and checks which outcome comes back: a
 * Document with its parsed JSON, Refused with a status, or NoResponse. One TLS server, started
 * once per suite, carries the shared routes for the fixture's tests. Tests that need another
 * certificate, hand-written redirect bytes, a proxy or a port that stays silent set up their own.
 * Time limits are passed in per call, and the slow routes are timed against the same constants.
 * The last test needs a process of its own, because the HTTP library has to be opened afresh
 * there.
 */
#include "site/fetch.h"
#include "site/http_library.h"

#include "test_servers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace valdora::site {
namespace {

using namespace std::chrono_literals;
using testing::Certificate;
using testing::LocalServer;
using testing::ScopedEnvironment;
using testing::TestProxy;
using testing::TlsRange;

constexpr auto slow_body_delay = 800ms;
// Serves both as the bound given to fetches and as the base of the stalled route's delay, so
// changing it moves the two together.
constexpr auto short_bound = 1500ms;

// Routes shared by the transport tests.
void add_routes(httplib::Server& server)
{
    server.Get("/doc", [](auto const&, auto& response) {
        response.set_content(R"({"players":7})", "application/json");
    });
    server.Get("/headers", [](httplib::Request const& request, auto& response) {
        nlohmann::json headers = nlohmann::json::object();
        for (auto const& [name, value] : request.headers) {
            // The server library adds its own pseudo headers.
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT")
                headers[name] = value;
        }
        response.set_content(headers.dump(), "application/json");
    });
    // /hop/N redirects N times in a row (relative targets), then answers.
    server.Get(R"(/hop/(\d+))", [](httplib::Request const& request, auto& response) {
        // The route's pattern lets only digits through, so stoi has a number to read.
        int remaining = std::stoi(request.matches[1]);
        if (remaining == 0)
            return response.set_content(R"({"players":"arrived"})", "application/json");
        // Odd counts answer 302 and even ones 307, so a chain mixes both kinds: /hop/10 gives 307,
        // /hop/9 gives 302, and so on down to /hop/0, which answers after ten redirects.
        response.status = remaining % 2 ? 302 : 307;
        response.set_header("Location", "/hop/" + std::to_string(remaining - 1));
    });
    server.Get("/no-location", [](auto const&, auto& response) { response.status = 302; });
    server.Get("/slow-body", [](auto const&, auto& response) {
        response.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(slow_body_delay);
            // 13 is the exact length of {"players":1}; it has to change with the text.
            sink.write("{\"players\":1}", 13);
            sink.done();
            return true;
        });
    });
    server.Get("/stalled-body", [](auto const&, auto& response) {
        response.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
            // Sleeps 2.5 s, a second longer than the 1.5 s bound its test sets, so the bound
            // passes while the body is still due.
            std::this_thread::sleep_for(short_bound + 1s);
            sink.done();
            return true;
        });
    });
}

// GoogleTest runs the static set-up and tear-down once per suite, and FetchProxy inherits them, so
// each of the two suites gets a fresh server in `s_server`.
class Fetch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A failed assertion returns from here with `s_server` still null; the tear-down copes,
        // since deleting null does nothing.
        ASSERT_NE(http_library(), nullptr) << http_library_error();
        s_server = new LocalServer(Certificate::localhost);
        // The routes go in before the start, so no request can arrive while they are still being
        // added.
        add_routes(s_server->routes());
        s_server->start();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    static LocalServer* s_server;
};
LocalServer* Fetch::s_server = nullptr;

template<typename Kind>
bool holds(FetchOutcome const& outcome) { return std::holds_alternative<Kind>(outcome); }

TEST_F(Fetch, SendsOnlyTheFixedHeadersAndOffersOnlyHttp11)
{
    auto outcome = fetch_site_document(s_server->origin(), "/headers");
    ASSERT_TRUE(holds<Document>(outcome));
    // The whole object is compared, so one header too many fails the test just as a missing or
    // altered one does.
    EXPECT_EQ(std::get<Document>(outcome).value, (nlohmann::json {
        { "Accept", "*/*" },
        { "Host", "127.0.0.1:" + std::to_string(s_server->port()) },
        { "User-Agent", "ValdoraLauncher/0.1.3" },
    }));
    // ALPN lists each protocol as a length byte followed by its name: 8, then the eight characters
    // of http/1.1. Offering a second protocol would lengthen the string.
    EXPECT_EQ(s_server->offered_alpn(), std::string("\x08http/1.1"));
}

TEST_F(Fetch, FollowsTenRedirectsAndGivesNoResponseOnTheEleventh)
{
    auto ten = fetch_site_document(s_server->origin(), "/hop/10");
    ASSERT_TRUE(holds<Document>(ten));
    EXPECT_EQ(std::get<Document>(ten).value["players"], "arrived");
    EXPECT_TRUE(holds<NoResponse>(fetch_site_document(s_server->origin(), "/hop/11")));
}

TEST_F(Fetch, RedirectToAnotherOriginCountsItsAnswer)
{
    // The plain server has no /doc of its own, so the 7 checked below can only have come from the
    // TLS server, across a change of both scheme and port.
    LocalServer plain(Certificate::none);
    plain.routes().Get("/elsewhere", [&](auto const&, auto& response) {
        response.status = 301;
        response.set_header("Location", s_server->origin() + "/doc");
    });
    plain.start();
    auto outcome = fetch_site_document(plain.origin(), "/elsewhere");
    ASSERT_TRUE(holds<Document>(outcome));
    EXPECT_EQ(std::get<Document>(outcome).value["players"], 7);
}

TEST_F(Fetch, RedirectWithoutTargetIsRefused)
{
    auto outcome = fetch_site_document(s_server->origin(), "/no-location");
    // The head did arrive, so this counts as a refusal that carries its status, not as NoResponse.
    ASSERT_TRUE(holds<Refused>(outcome));
    EXPECT_EQ(std::get<Refused>(outcome).status, 302);
}

// Redirects as real servers send them: with a short page as body. The path
// says the status, whether Location is absolute, and how the body comes:
// "/r/301/relative/one-write" and so on; any ".../final" answers.
void redirect_with_body(testing::FaultServer::Connection& connection, std::string const& head)
{
    // Cuts the path out of the request line: from behind the first blank up to the second, so "GET
    // /final HTTP/1.1" gives "/final".
    auto const start = head.find(' ') + 1;
    std::string const path = head.substr(start, head.find(' ', start) - start);
    // Tested by its ending because the two kinds of Location lead to different paths: "final",
    // relative to /r/301/relative/one-write, becomes /r/301/relative/final, while the absolute
    // form asks for /final.
    if (path.ends_with("/final")) {
        // The bytes go out as written here, so the length is counted by hand:
        // {"players":"arrived"} has 21 characters.
        connection.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 21\r\nConnection: close\r\n\r\n"
                        "{\"players\":\"arrived\"}");
        return;
    }
    // The matches point into `path`, so `path` has to stay alive and unchanged while `parts` is in
    // use.
    std::smatch parts;
    if (!std::regex_match(path, parts, std::regex("/r/(\\d+)/(absolute|relative)/([a-z-]+)")))
        return;
    // Host carries the port as well, so the absolute target leads back to this same server; 6 is
    // the length of "Host: ".
    auto const host_start = head.find("Host: ") + 6;
    std::string const host = head.substr(host_start, head.find('\r', host_start) - host_start);
    std::string const location = parts[2] == "absolute" ? "https://" + host + "/final" : "final";
    std::string const shape = parts[3];
    std::string const page = "<html><head><title>" + std::string(parts[1]) + "</title></head><body>"
        + std::string(4096, 'x') + "<a href=\"" + location + "\">here</a></body></html>\n";
    std::string const head_part = "HTTP/1.1 " + std::string(parts[1]) + " Moved\r\nServer: nginx\r\nContent-Type: text/html\r\nLocation: " + location
        + "\r\nConnection: close\r\n";
    if (shape == "one-write") {
        connection.send(head_part + "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page);
    } else if (shape == "after-head") {
        // The pause lets the head travel alone, so the client has the redirect before any of its
        // page. If the send or the pause reports false, the page is not sent.
        if (connection.send(head_part + "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n") && connection.pause(100ms))
            connection.send(page);
    } else if (shape == "chunked") {
        // A chunk's size is written in hexadecimal: the 4178-byte page of /r/302/relative/chunked
        // is announced as 1052. The chunk of size 0 then ends the body.
        std::ostringstream chunk;
        chunk << std::hex << page.size() << "\r\n" << page << "\r\n0\r\n\r\n";
        connection.send(head_part + "Transfer-Encoding: chunked\r\n\r\n" + chunk.str());
    } else if (shape == "to-close") {
        // With neither a length nor chunks, only the closing of the connection marks the end of
        // the page.
        connection.send(head_part + "\r\n" + page);
    } else if (shape == "oversized") {
        if (connection.send(head_part + "Content-Length: 10000000\r\n\r\n"))
            connection.send(std::string(10'000'000, 'x'));
    } else if (shape == "cut-off") {
        // Announces 100000 bytes but sends a page of little more than 4096, so the body ends
        // before its length.
        connection.send(head_part + "Content-Length: 100000\r\n\r\n" + page);
    }
}

TEST(FetchRedirect, FollowsRedirectsThatCarryABody)
{
    testing::FaultServer server(redirect_with_body);
    struct Case {
        std::string path;
        bool arrives; // otherwise No response
    } const cases[] {
        { "/r/301/relative/one-write", true },
        { "/r/302/absolute/one-write", true },
        { "/r/303/relative/after-head", true },
        { "/r/307/absolute/chunked", true },
        { "/r/308/relative/to-close", true },
        { "/r/302/relative/chunked", true },
        // A redirect whose body passes the bound, or ends before its length,
        // is not followed.
        { "/r/302/relative/oversized", false },
        { "/r/301/absolute/cut-off", false },
    };
    for (auto const& c : cases) {
        // The bound is far above the 100 ms pause of "after-head", so that shape does not run into
        // it.
        auto outcome = fetch_site_document(server.origin(), c.path, { .exchange_bound = 10s });
        if (c.arrives) {
            // Has to be an ASSERT: std::get on the next line throws if the outcome is of another
            // kind.
            ASSERT_TRUE(holds<Document>(outcome)) << c.path << ": outcome " << outcome.index();
            EXPECT_EQ(std::get<Document>(outcome).value["players"], "arrived") << c.path;
        } else {
            EXPECT_TRUE(holds<NoResponse>(outcome)) << c.path << ": outcome " << outcome.index();
        }
    }
}

TEST_F(Fetch, HeadTimeStopsWhenTheHeadArrivesNotWhenTheBodyEnds)
{
    // Started before the call, so `whole` takes in connection, head and body. A head time that ran
    // on to the body's end would leave a difference near 0 ms; one that stops at the head leaves
    // about 800 ms, of which the check asks for half.
    auto start = std::chrono::steady_clock::now();
    auto outcome = fetch_site_document(s_server->origin(), "/slow-body");
    auto whole = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(holds<Document>(outcome));
    // The body comes slow_body_delay after the head, and the head's time
    // leaves that wait out. Measured against the whole fetch, not against a
    // fixed bound: a loaded machine slows the connection and the head too.
    EXPECT_GE(whole - std::get<Document>(outcome).head_time, slow_body_delay / 2);
}

TEST_F(Fetch, ReleaseRootsRejectTheTestAuthority)
{
    // The test authority must be among the built-in roots, or the first fetch below could not
    // succeed and the refusals would have nothing to stand against.
    ASSERT_TRUE(built_in_roots_include_test_authority());
    // This fetch and the next differ only in their roots, which pins the second one's failure on
    // the missing authority and not on the server.
    EXPECT_TRUE(holds<Document>(fetch_site_document(s_server->origin(), "/doc", { .roots = &built_in_roots() })));
    EXPECT_TRUE(holds<NoResponse>(fetch_site_document(s_server->origin(), "/doc", { .roots = &public_roots() })));
    {
        // Files and folders named by the environment are not consulted either.
        ScopedEnvironment file("SSL_CERT_FILE", testing::pki_file("test-authority.pem").c_str());
        ScopedEnvironment folder("SSL_CERT_DIR", VALDORA_TEST_PKI_DIR);
        ScopedEnvironment curl_bundle("CURL_CA_BUNDLE", testing::pki_file("test-authority.pem").c_str());
        EXPECT_TRUE(holds<NoResponse>(fetch_site_document(s_server->origin(), "/doc", { .roots = &public_roots() })));
    }
    EXPECT_GT(public_roots().size(), 100u);
    // A difference of exactly one shows that the built-in set grows by a single certificate over
    // the public one.
    EXPECT_EQ(built_in_roots().size(), public_roots().size() + 1);
}

using testing::TlsCase;

class FetchTls : public ::testing::TestWithParam<TlsCase> { };

TEST_P(FetchTls, VerifiesChainNameAndVersion)
{
    // Each case starts its own server, because the certificate and the range of TLS versions are
    // fixed when it is constructed.
    LocalServer server(GetParam().certificate, GetParam().range);
    add_routes(server.routes());
    server.start();
    auto outcome = fetch_site_document(server.origin(), "/doc");
    // Compares both ways: a server that should be turned away but yields a document fails here, as
    // does a good one that cannot be reached.
    EXPECT_EQ(holds<Document>(outcome), GetParam().reachable) << GetParam().label;
    if (!GetParam().reachable) {
        EXPECT_TRUE(holds<NoResponse>(outcome)) << GetParam().label;
    }
}

// The two iterators come from separate calls, so tls_cases() has to return the same container each
// time. GoogleTest allows only letters, digits and underscores in these names, hence the index;
// the label appears in the failure messages.
INSTANTIATE_TEST_SUITE_P(Servers, FetchTls, ::testing::ValuesIn(testing::tls_cases().begin(), testing::tls_cases().end()), [](auto const& test) { return "case" + std::to_string(test.index); });

TEST(FetchFailure, RefusedConnectionGivesNoResponse)
{
    auto origin = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    EXPECT_TRUE(holds<NoResponse>(fetch_site_document(origin, "/doc")));
}

TEST(FetchFailure, SiteThatNeverAnswersGivesNoResponseOnceTheBoundPasses)
{
    testing::SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    // Over http the client is left waiting for a response head, over https already for the
    // handshake; the bound has to end both waits.
    for (char const* scheme : { "http", "https" }) {
        auto origin = std::string(scheme) + "://127.0.0.1:" + std::to_string(silent.port());
        EXPECT_TRUE(holds<NoResponse>(fetch_site_document(origin, "/doc", { .exchange_bound = short_bound }))) << scheme;
    }
}

TEST_F(Fetch, BodyThatStallsPastTheBoundGivesNoResponse)
{
    // Unlike the silent site, this one does send a head, yet a body that misses the bound still
    // turns the outcome into NoResponse.
    EXPECT_TRUE(holds<NoResponse>(fetch_site_document(s_server->origin(), "/stalled-body", { .exchange_bound = short_bound })));
}

TEST_F(Fetch, CallsInFlightDoNotWaitForEachOther)
{
    // Every request is held until all have arrived: calls that waited for
    // each other would never all arrive, and would run out their bound.
    constexpr int calls = 4;
    std::mutex mutex;
    std::condition_variable all_arrived;
    int arrived = 0;
    // Declared after the mutex, the condition and the counter that its handler uses, so it is
    // destroyed before them.
    LocalServer server(Certificate::localhost);
    server.routes().Get("/together", [&](auto const&, auto& response) {
        std::unique_lock lock(mutex);
        ++arrived;
        all_arrived.notify_all();
        // Waiting releases the mutex, which lets the other handlers in to count themselves. The
        // fourth finds 4 == 4 and goes straight on, having woken the rest; after 10 s without all
        // four the result is false.
        bool together = all_arrived.wait_for(lock, 10s, [&] { return arrived == calls; });
        // Both bodies are valid JSON, and the is_object check below tells them apart.
        response.set_content(together ? "{}" : "null", "application/json");
    });
    server.start();
    // Declared after the server: the destructor of a future from std::async waits for its call, so
    // even when an assertion returns early, no call outlives the server it refers to.
    std::vector<std::future<FetchOutcome>> futures;
    // The async policy gives every call its own thread. Under the default policy a call may be put
    // off until get(), and then the calls would run one after another.
    for (int i = 0; i < calls; ++i)
        futures.push_back(std::async(std::launch::async, [&] { return fetch_site_document(server.origin(), "/together"); }));
    for (auto& future : futures) {
        auto outcome = future.get();
        ASSERT_TRUE(holds<Document>(outcome));
        EXPECT_TRUE(std::get<Document>(outcome).value.is_object());
    }
}

struct ProxyCase {
    char const* variable;
    // Chooses the origin to fetch: the suite's TLS server if true, a plain one if false.
    bool https;
};

class FetchProxy : public Fetch, public ::testing::WithParamInterface<ProxyCase> { };

TEST_P(FetchProxy, HonoursTheVariableInEitherLetterCase)
{
    TestProxy proxy;
    LocalServer plain(Certificate::none);
    add_routes(plain.routes());
    plain.start();
    ScopedEnvironment variable(GetParam().variable, proxy.address().c_str());

    auto const origin = GetParam().https ? s_server->origin() : plain.origin();
    auto outcome = fetch_site_document(origin, "/doc");
    ASSERT_TRUE(holds<Document>(outcome)) << GetParam().variable;
    auto lines = proxy.request_lines();
    // Exactly one line proves that the request went by way of the proxy, and went only once.
    ASSERT_EQ(lines.size(), 1u) << GetParam().variable;
    if (GetParam().https) {
        // Tunnelled: the document comes from the site itself.
        EXPECT_EQ(lines[0], "CONNECT 127.0.0.1:" + std::to_string(s_server->port()) + " HTTP/1.1");
        EXPECT_EQ(std::get<Document>(outcome).value["players"], 7);
    } else {
        // A plain request gives the proxy the full address in its request line. The proxy answers
        // it itself, so the document says "via proxy" where the site would have said 7.
        EXPECT_EQ(lines[0], "GET " + origin + "/doc HTTP/1.1");
        EXPECT_EQ(std::get<Document>(outcome).value["players"], "via proxy");
    }
}

// libcurl by itself reads http_proxy in lower case only, so the first case passes only if the
// upper-case name is taken care of outside it. The ALL_PROXY pair splits the schemes: upper case
// goes with https, lower case with http.
INSTANTIATE_TEST_SUITE_P(Variables, FetchProxy, ::testing::Values(
    ProxyCase { "HTTP_PROXY", false },
    ProxyCase { "http_proxy", false },
    ProxyCase { "HTTPS_PROXY", true },
    ProxyCase { "https_proxy", true },
    ProxyCase { "ALL_PROXY", true },
    ProxyCase { "all_proxy", false }
), [](auto const& test) { return std::string(test.param.variable); });

TEST_F(Fetch, NoProxyInEitherLetterCaseBypassesTheProxy)
{
    TestProxy proxy;
    ScopedEnvironment http_proxy("HTTPS_PROXY", proxy.address().c_str());
    for (char const* name : { "NO_PROXY", "no_proxy" }) {
        // Scoped to one round, so each spelling has to work without the other.
        ScopedEnvironment no_proxy(name, "127.0.0.1");
        auto outcome = fetch_site_document(s_server->origin(), "/doc");
        ASSERT_TRUE(holds<Document>(outcome)) << name;
    }
    // The document alone would prove nothing, since a tunnel through the proxy delivers the same
    // one; the empty list shows the proxy was never asked.
    EXPECT_TRUE(proxy.request_lines().empty());
}


// Without its HTTP library the program still runs: requests fail, with the
// reason where there is a message to give, and nothing crashes. A new process
// opens the library afresh, with a broken libcurl.so.4 found first.
TEST(HttpLibrary, ThatCannotBeOpenedFailsRequestsWithTheReason)
{
    // The "threadsafe" style starts the test program anew for the child. The "fast" style only
    // forks, and the child would inherit a library that earlier tests had already opened.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The process id keeps test runs that share a temporary folder apart.
    auto const folder = std::filesystem::path(::testing::TempDir()) / ("valdora-broken-curl-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // child looks for it.
    std::ofstream(folder / "libcurl.so.4") << "not a library";
    {
        // The dynamic loader reads this variable when a process starts, so it has to be set before
        // the child is launched; this process keeps the search path it began with.
        ScopedEnvironment search("LD_LIBRARY_PATH", folder.c_str());
        // The child reports through its exit code alone: 0 if all three checks hold, 1 if one does
        // not. A crash ends it by a signal, which ExitedWithCode(0) does not accept either.
        EXPECT_EXIT({
            bool const said = http_library() == nullptr && http_library_error().starts_with("cannot open libcurl.so.4: ");
            bool const failed = holds<NoResponse>(fetch_site_document("https://localhost:9", "/doc"));
            bool const no_roots = built_in_roots().store() == nullptr;
            std::_Exit(said && failed && no_roots ? 0 : 1);
        }, ::testing::ExitedWithCode(0), "");
    }
    std::filesystem::remove_all(folder);
}

}
}
