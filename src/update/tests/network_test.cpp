// The check and the download against real local https servers.
#include "site/exchange.h"
#include "site/tests/test_servers.h"
#include "update/check.h"
#include "update/download.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace valdora::update {
namespace {

using site::testing::Certificate;
using site::testing::LocalServer;
using namespace std::chrono_literals;
using nlohmann::json;

// Offers only the plain "linux-x86_64" key, so with the "run" packaging set below the entry is
// found through the fallback. The version is written as given, so a leading v reaches the reader.
nlohmann::json manifest(char const* version)
{
    return { { "version", version }, { "notes", "New things" }, { "pub_date", "2026-12-01T10:00:00Z" },
        { "platforms", { { "linux-x86_64", { { "url", "https://127.0.0.1/setup" }, { "signature", "c2ln" } } } } } };
}

// The running version is 0.1.3, and the manifests count as newer or older against it. Members not
// named here, such as installation_number, keep their defaults, and a test overrides what it needs
// on the returned copy.
CheckSettings settings_for(std::vector<std::string> endpoints)
{
    return { .endpoints = std::move(endpoints), .time_limit = 30s, .current_version = "0.1.3", .packaging_type = "run" };
}

class Endpoints : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& routes = m_server.routes();
        // Builds a handler that owns a copy of the status and body, since it runs long after this
        // call has returned. `type` is kept as a pointer, so it must be a string literal. With an
        // empty body no content is set, as a 204 requires.
        auto answer = [](int status, std::string body, char const* type) {
            return [status, body, type](httplib::Request const&, httplib::Response& response) {
                response.status = status;
                if (!body.empty())
                    response.set_content(body, type);
            };
        };
        routes.Get("/newer.json", answer(200, manifest("v0.2.0").dump(), "application/json"));
        routes.Get("/same.json", answer(200, manifest("0.1.3").dump(), "application/json"));
        // A pre-release sorts before its own release, so 0.1.3-beta.1 is older than the running
        // 0.1.3.
        routes.Get("/pre.json", answer(200, manifest("0.1.3-beta.1").dump(), "application/json"));
        routes.Get("/older.json", answer(200, manifest("0.1.2").dump(), "application/json"));
        routes.Get("/none.json", answer(204, "", "application/json"));
        routes.Get("/missing.json", answer(404, "not here", "text/plain"));
        // The body is a perfectly usable newer manifest, so only the status can make this endpoint
        // fail.
        routes.Get("/broken.json", answer(500, manifest("0.2.0").dump(), "application/json"));
        routes.Get("/html.json", answer(200, "<!doctype html><p>maintenance", "text/html"));
        routes.Get("/no-url.json", answer(200, R"({"version":"0.2.0","signature":"c2ln"})", "application/json"));
        // The same newer release with three figures: half of the installations, none, and a string
        // where a number is expected.
        for (auto [path, figure] : { std::pair { "/phased.json", json(50) }, std::pair { "/halted.json", json(0) }, std::pair { "/bad-rollout.json", json("50%") } }) {
            json phased = manifest("0.2.0");
            phased["rollout"] = figure;
            routes.Get(path, answer(200, phased.dump(), "application/json"));
        }
        routes.Get("/moved.json", [](httplib::Request const&, httplib::Response& response) { response.set_redirect("/newer.json", 302); });
        // Nothing needs to listen on that port: the scheme of the target is what must stop the
        // request.
        routes.Get("/to-http.json", [](httplib::Request const&, httplib::Response& response) { response.set_redirect("http://127.0.0.1:1/newer.json", 301); });
        routes.Get(R"(/v/(.*))", [this](httplib::Request const& request, httplib::Response& response) {
            // The handler runs on a thread of the server while the test reads these fields on its
            // own, so both sides take the mutex.
            std::lock_guard lock(m_mutex);
            m_seen_path = request.path;
            m_seen_accept = request.get_header_value("Accept");
            m_seen_agent = request.get_header_value("User-Agent");
            response.set_content(manifest("0.2.0").dump(), "application/json");
        });
        // Started last, when all routes are in place, so no request can meet a half-filled table.
        m_server.start();
    }

    std::string at(char const* path) const { return m_server.origin() + path; }

    LocalServer m_server { Certificate::localhost };
    std::mutex m_mutex;
    std::string m_seen_path, m_seen_accept, m_seen_agent;
};

// A check has three outcomes: an error, a success without a release, and a success with one. An
// older, equal or pre-release version is a success without a release, not an error.
TEST_F(Endpoints, OutcomesOfOneEndpoint)
{
    struct Case {
        char const* path;
        std::optional<char const*> found; // the version, when a release is found
        char const* error; // "" when the check succeeds
    };
    // "/newer.json" announces "v0.2.0" and is expected as "0.2.0", and "/moved.json" reaches the
    // same manifest through a relative redirect. A 404 and a 500 share one text, while a 200 that
    // carries HTML is reported as bad JSON.
    Case const cases[] = {
        { "/newer.json", "0.2.0", "" },
        { "/moved.json", "0.2.0", "" },
        { "/same.json", std::nullopt, "" },
        { "/pre.json", std::nullopt, "" },
        { "/older.json", std::nullopt, "" },
        { "/none.json", std::nullopt, "" },
        { "/missing.json", std::nullopt, "Could not fetch a valid release JSON from the remote" },
        { "/broken.json", std::nullopt, "Could not fetch a valid release JSON from the remote" },
        { "/html.json", std::nullopt, "the update manifest is not valid JSON" },
        { "/no-url.json", std::nullopt, "the `url` field was not set on the updater response" },
    };
    for (auto const& c : cases) {
        auto checked = check_for_update(settings_for({ at(c.path) }));
        // Tests the first character, so "" means that the check has to succeed.
        if (*c.error) {
            ASSERT_FALSE(checked.ok()) << c.path;
            EXPECT_EQ(checked.error(), c.error) << c.path;
            continue;
        }
        ASSERT_TRUE(checked.ok()) << c.path << ": " << checked.error();
        // The outer result is known to be good here; this compares the inner optional, and it must
        // hold before the release is read below.
        ASSERT_EQ(checked->has_value(), c.found.has_value()) << c.path;
        if (c.found) {
            EXPECT_EQ((*checked)->version, *c.found);
            EXPECT_EQ((*checked)->notes, "New things");
            EXPECT_EQ((*checked)->url, "https://127.0.0.1/setup");
            EXPECT_EQ((*checked)->signature, "c2ln");
        }
    }
}

TEST_F(Endpoints, APhasedReleaseReachesTheInstallationsBelowItsFigure)
{
    struct Case {
        char const* path;
        int number;
        bool found;
    };
    // The number must be strictly below the figure: with 50, number 49 gets the release and 50
    // does not, so 0 stops it even for number 0. A manifest without a figure reaches number 99
    // too.
    Case const cases[] = {
        { "/phased.json", 49, true },
        { "/phased.json", 50, false },
        { "/halted.json", 0, false },
        { "/newer.json", 99, true },
    };
    for (auto const& c : cases) {
        auto settings = settings_for({ at(c.path) });
        // Captures the row by reference, which is fine because the settings are gone before the
        // loop moves on.
        settings.installation_number = [&] { return c.number; };
        auto checked = check_for_update(settings);
        ASSERT_TRUE(checked.ok()) << c.path << ": " << checked.error();
        EXPECT_EQ(checked->has_value(), c.found) << c.path << " with number " << c.number;
    }
    auto settings = settings_for({ at("/bad-rollout.json") });
    // Number 0 is below every figure except 0, so the refusal must come from the malformed value
    // and not from the comparison.
    settings.installation_number = [] { return 0; };
    auto refused = check_for_update(settings);
    ASSERT_FALSE(refused.ok());
    // The value is shown as JSON, hence the quotes around 50%.
    EXPECT_EQ(refused.error(), "invalid value for `rollout`: \"50%\", expected a whole number from 0 to 100");
}

TEST_F(Endpoints, FailuresAndLaterEndpoints)
{
    // A port that nothing listens on, so the connection itself fails and there is no status to
    // report.
    std::string const refused = "https://127.0.0.1:" + std::to_string(site::testing::closed_port()) + "/latest.json";
    // A failed request is remembered; a later usable manifest forgets it.
    auto recovered = check_for_update(settings_for({ refused, at("/missing.json"), at("/newer.json") }));
    ASSERT_TRUE(recovered.ok()) << recovered.error();
    // Two different failures come first, one of the connection and one of the status, and neither
    // may hide the release from the third endpoint.
    EXPECT_TRUE(recovered->has_value());

    // With no usable endpoint, the failure of the last one tried is reported: the refused
    // connection, not the 404 before it.
    auto failed = check_for_update(settings_for({ at("/missing.json"), refused }));
    ASSERT_FALSE(failed.ok());
    // Only the part written by the updater is compared, address included; the rest describes the
    // cause.
    EXPECT_TRUE(failed.error().starts_with("error sending request for url (" + refused + "): ")) << failed.error();

    // 204 ends the check at once, whatever follows.
    auto none = check_for_update(settings_for({ at("/none.json"), at("/newer.json") }));
    ASSERT_TRUE(none.ok());
    // The second endpoint would have offered 0.2.0, so an empty result shows that it was not used.
    EXPECT_FALSE(none->has_value());

    // A redirect may not leave https.
    auto downgraded = check_for_update(settings_for({ at("/to-http.json") }));
    ASSERT_FALSE(downgraded.ok());
    EXPECT_TRUE(downgraded.error().starts_with("error sending request for url (")) << downgraded.error();

    // A server that accepts and never answers: the time limit ends it.
    site::testing::SilentListener silent;
    auto settings = settings_for({ "https://127.0.0.1:" + std::to_string(silent.port()) + "/latest.json" });
    // Far below the usual 30 seconds, which keeps the test short. The listener accepts but stays
    // silent, so only this limit can end the check.
    settings.time_limit = 1s;
    auto timed_out = check_for_update(settings);
    ASSERT_FALSE(timed_out.ok());
    EXPECT_NE(timed_out.error().find("timed out"), std::string::npos) << timed_out.error();
}

TEST_F(Endpoints, RequestCarriesAcceptUserAgentAndVariables)
{
    // Three variables are in plain braces and the last is percent-encoded, so one request covers
    // both forms.
    auto checked = check_for_update(settings_for({ at("/v/{{target}}/{{arch}}/{{current_version}}/%7B%7Bbundle_type%7D%7D") }));
    ASSERT_TRUE(checked.ok()) << checked.error();
    // Reads what the handler stored on the server's thread, under the same mutex.
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_seen_path, "/v/linux/x86_64/0.1.3/run");
    EXPECT_EQ(m_seen_accept, "application/json");
    // The agent carries the running version, not the one offered.
    EXPECT_EQ(m_seen_agent, "valdora-updater/0.1.3");
}

TEST(Settings, EndpointsMustBeHttps)
{
    struct Case {
        std::vector<std::string> endpoints;
        char const* error;
    };
    // A single bad address spoils the list: the ftp one is refused although a good https one
    // stands before it. "latest.json" has no scheme at all, so it fails as an address before its
    // protocol can be judged.
    Case const cases[] = {
        { {}, "Updater does not have any endpoints set." },
        { { "http://127.0.0.1:8080/latest.json" }, "The configured updater endpoint must use a secure protocol like `https`." },
        { { "https://s/ok.json", "ftp://s/latest.json" }, "The configured updater endpoint must use a secure protocol like `https`." },
        { { "latest.json" }, "relative URL without a base" },
    };
    for (auto const& c : cases) {
        auto valid = validate(settings_for(c.endpoints));
        ASSERT_FALSE(valid.ok());
        EXPECT_EQ(valid.error(), c.error);
    }
}

class Download : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Large enough to arrive in several pieces, which the progress test depends on.
        m_body.resize(300'000);
        // Keeps the low byte of i * 7, a pattern that repeats every 256 bytes. The chunked route
        // sends 50'000 at a time, which is 195 * 256 + 80, so a lost or swapped chunk would shift
        // the pattern and show in the comparison.
        for (std::size_t i = 0; i < m_body.size(); ++i)
            m_body[i] = static_cast<char>(i * 7);
        auto& routes = m_server.routes();
        // The body is set whole, so the answer announces its length and progress has a total.
        routes.Get("/sized", [this](httplib::Request const&, httplib::Response& response) {
            response.set_content(m_body, "application/octet-stream");
        });
        routes.Get("/chunked", [this](httplib::Request const&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
                // Called again and again with the bytes sent so far: six chunks of 50'000, then a
                // call at offset 300'000 that ends the body. No length is announced on this route.
                if (offset < m_body.size())
                    sink.write(m_body.data() + offset, std::min<std::size_t>(50'000, m_body.size() - offset));
                else
                    sink.done();
                return true;
            });
        });
        routes.Get("/moved", [](httplib::Request const&, httplib::Response& response) { response.set_redirect("/sized", 307); });
        routes.Get("/stalls", [](httplib::Request const&, httplib::Response& response) {
            response.set_content_provider(1000, "application/octet-stream", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // Promises 1000 bytes and sends 7, so the transfer has begun and is incomplete
                // when it goes quiet.
                if (offset == 0) {
                    sink.write("partial", 7);
                    return true;
                }
                // Must stay clearly longer than the 1 second stall limit used by the test, or the
                // server would end the transfer before the limit does.
                std::this_thread::sleep_for(4s);
                return false;
            });
        });
        // Steady, above the stall bound, and far too slow to finish.
        routes.Get("/slow", [](httplib::Request const&, httplib::Response& response) {
            response.set_content_provider(1'000'000, "application/octet-stream", [](std::size_t, std::size_t, httplib::DataSink& sink) {
                // About 4096 bytes every 100 ms is some 40 KB a second, so a million bytes would
                // need about 24 seconds, far beyond the 2 second limit of the test.
                std::this_thread::sleep_for(100ms);
                return sink.write(std::string(4096, 'x').data(), 4096);
            });
        });
        m_server.start();
    }

    // One entry in each list per call of the callback, so equal positions belong together.
    struct Progress {
        std::vector<std::uint64_t> done;
        std::vector<std::optional<std::uint64_t>> total;
    };
    // Adds to `progress` without clearing it, so a test that needs the reports of one download
    // passes a fresh object.
    Result<ByteBuffer> fetch(char const* path, Progress& progress, DownloadSettings const& settings = {})
    {
        return download(
            m_server.origin() + path, [&](std::uint64_t done, std::optional<std::uint64_t> total) {
                progress.done.push_back(done);
                progress.total.push_back(total);
            },
            settings);
    }

    LocalServer m_server { Certificate::localhost };
    std::string m_body;
};

TEST_F(Download, ReportsEveryPieceWithTheAnnouncedTotal)
{
    // The redirected path must behave like "/sized", total included, so the figures come from the
    // final answer and not from the redirect.
    for (char const* path : { "/sized", "/moved", "/chunked" }) {
        Progress progress;
        auto bytes = fetch(path, progress);
        ASSERT_TRUE(bytes.ok()) << path << ": " << bytes.error();
        EXPECT_EQ(bytes->view(), m_body) << path;
        // A single report at the end would satisfy the checks below, so at least two are required.
        ASSERT_GT(progress.done.size(), 1u) << path;
        // Equal neighbours are allowed; the count just may not go backwards.
        EXPECT_TRUE(std::is_sorted(progress.done.begin(), progress.done.end())) << path;
        EXPECT_EQ(progress.done.back(), m_body.size()) << path;
        std::optional<std::uint64_t> expected_total;
        // Compared as text, not as pointers. The chunked answer has no length to announce, so each
        // of its reports must carry an empty total, not 0 or a guess.
        if (std::string_view(path) != "/chunked")
            expected_total = m_body.size();
        for (auto const& total : progress.total)
            EXPECT_EQ(total, expected_total) << path;
    }
}

TEST_F(Download, RefusalsAndStalls)
{
    Progress progress;
    auto missing = fetch("/absent", progress);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Download request failed with status: 404 Not Found");
    // The text of the error page must not be counted as downloaded bytes.
    EXPECT_TRUE(progress.done.empty());

    EXPECT_EQ(site::reason_phrase(500), "Internal Server Error");
    EXPECT_EQ(site::reason_phrase(503), "Service Unavailable");

    // The total time keeps its default here, so what is tested is the limit on silence between
    // pieces.
    auto stalled = fetch("/stalls", progress, { .stall_limit = 1s });
    ASSERT_FALSE(stalled.ok());
    EXPECT_TRUE(stalled.error().starts_with("error sending request for url (")) << stalled.error();
}

TEST_F(Download, TheWholeDownloadIsBounded)
{
    Progress progress;
    // The pieces keep coming, so a limit on stalls alone would let this run on; the bound on the
    // whole time has to end it.
    auto slow = fetch("/slow", progress, { .time_limit = 2s });
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(slow.error(), "the download took longer than 2 seconds");
    // Shows that the limit struck in the middle of the transfer and not while connecting.
    EXPECT_FALSE(progress.done.empty()) << "it never started";
}

}
}
