/*
 * Runs the site commands against a loopback HTTPS server and compares their JSON results, mostly
 * as written text. A test first puts an answer in place with answer(), then calls a command with
 * site(), whose settings name the server's origin; the route handlers read that answer on the
 * server's side. The server, the answer and its mutex are static, so the fixtures derived from
 * SiteCommands use the same ones. launcher_info is the exception: its test only needs settings,
 * not the server.
 */
#include "site/site_commands.h"

#include "config/config.h"
#include "test_servers.h"

#include <gtest/gtest.h>

namespace valdora::site {
namespace {

using nlohmann::json;
using testing::Certificate;
using testing::LocalServer;

std::string nested_arrays(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// What the test site answers on one path.
struct Answer {
    int status;
    std::string body;
    char const* content_type = "application/json";
};

// One site that serves whatever answer the running test put in place.
class SiteCommands : public ::testing::Test {
protected:
    // GoogleTest calls this once per test suite, so SiteCommands, ServerStatus and
    // DocumentCommands each get a fresh server in turn through the same static pointer. The routes
    // are added before start(), while no request can be running.
    static void SetUpTestSuite()
    {
        s_server = new LocalServer(Certificate::localhost);
        for (auto path : { showcase_path, news_feed_path, mobile_app_path }) {
            s_server->routes().Get(std::string(path), [](auto const&, httplib::Response& response) {
                // The handler runs on a thread of the server while the test thread may be in
                // answer(), so both take the lock.
                std::lock_guard lock(s_mutex);
                response.status = s_answer.status;
                // A case without a body, such as the 204, goes out with no content type either.
                if (!s_answer.body.empty())
                    response.set_content(s_answer.body, s_answer.content_type);
            });
        }
        s_server->start();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    // The answer holds for all three paths and stays until the next call, even across tests,
    // because it is static. A test that depends on the answer has to set it before its command.
    void answer(Answer next)
    {
        std::lock_guard lock(s_mutex);
        s_answer = std::move(next);
    }

    // The settings record is not copyable (it holds an atomic flag).
    static std::unique_ptr<StartupSettings> settings_for(std::string origin)
    {
        auto settings = std::make_unique<StartupSettings>();
        settings->server = std::move(origin);
        return settings;
    }

    // The reference is good until the next call of site() or the end of the test, because each
    // call replaces m_site.
    StartupSettings const& site()
    {
        m_site = settings_for(s_server->origin());
        return *m_site;
    }

    std::unique_ptr<StartupSettings> m_site;

    static LocalServer* s_server;
    static std::mutex s_mutex;
    static Answer s_answer;
};
LocalServer* SiteCommands::s_server = nullptr;
std::mutex SiteCommands::s_mutex;
Answer SiteCommands::s_answer;

TEST_F(SiteCommands, LauncherInfoIsProductionOnlyForTheBuiltInOrigin)
{
    struct Case {
        std::string origin;
        bool prod;
    };
    // Only the exact origin counts as production: a subdomain of the site and the same host with
    // port 8443 both give false.
    for (auto const& [origin, prod] : {
             Case { std::string(config::built_in_origin), true },
             Case { "https://play." + std::string(config::site_domain), false },
             Case { "http://127.0.0.1:8080", false },
             Case { std::string(config::built_in_origin) + ":8443", false },
         }) {
        // Comparing the dumps rather than the values also pins the order of the members.
        EXPECT_EQ(launcher_info(*settings_for(origin)).dump(),
            json({ { "platform", "windows" }, { "prod", prod }, { "server", origin }, { "version", "0.1.3" } }).dump())
            << origin;
    }
    EXPECT_EQ(launcher_info(*settings_for(std::string(config::built_in_origin))).dump(),
        R"({"platform":"windows","prod":true,"server":"https://)" + std::string(config::site_domain) + R"(","version":"0.1.3"})");
}

struct StatusCase {
    char const* label;
    Answer answer;
    json expected;   // with "ms" left out of online results
};

class ServerStatus : public SiteCommands, public ::testing::WithParamInterface<StatusCase> { };

TEST_P(ServerStatus, HasTheShapeOfTheSiteAnswer)
{
    answer(GetParam().answer);
    auto result = server_status(site());
    // The expected values leave "ms" out, so it is checked for presence and type and then erased;
    // otherwise the comparison of whole objects below would fail for every online case.
    if (result.value("online", false)) {
        ASSERT_TRUE(result.contains("ms")) << GetParam().label;
        EXPECT_TRUE(result["ms"].is_number_unsigned()) << GetParam().label;
        result.erase("ms");
    }
    EXPECT_EQ(result, GetParam().expected) << GetParam().label;
}

// In these rows a 200 or 204 means online whatever the body holds: a body that is not one JSON
// object only turns both members to null. The other statuses give offline with the code, and the
// 404 row shows that a readable body is then ignored.
INSTANTIATE_TEST_SUITE_P(Answers, ServerStatus, ::testing::Values(
    StatusCase { "JSON", { 200, R"({"fusions":31,"players":12,"other":true})" },
        { { "fusions", 31 }, { "online", true }, { "players", 12 } } },
    StatusCase { "players as a string", { 200, R"({"players":"12","fusions":{"today":[1,2]}})" },
        { { "fusions", { { "today", { 1, 2 } } } }, { "online", true }, { "players", "12" } } },
    StatusCase { "missing fusions", { 200, R"({"players":3})" },
        { { "fusions", nullptr }, { "online", true }, { "players", 3 } } },
    StatusCase { "HTML", { 200, "<!doctype html><title>Valdora</title>", "text/html" },
        { { "fusions", nullptr }, { "online", true }, { "players", nullptr } } },
    StatusCase { "byte-order mark", { 200, "\xEF\xBB\xBF{\"players\":3}" },
        { { "fusions", nullptr }, { "online", true }, { "players", nullptr } } },
    StatusCase { "trailing text", { 200, R"({"players":3} and more)" },
        { { "fusions", nullptr }, { "online", true }, { "players", nullptr } } },
    StatusCase { "array", { 200, R"([{"players":3}])" },
        { { "fusions", nullptr }, { "online", true }, { "players", nullptr } } },
    StatusCase { "bare number", { 200, "42" },
        { { "fusions", nullptr }, { "online", true }, { "players", nullptr } } },
    StatusCase { "204 without body", { 204, "" },
        { { "fusions", nullptr }, { "online", true }, { "players", nullptr } } },
    StatusCase { "304", { 304, "" }, { { "code", 304 }, { "online", false } } },
    StatusCase { "404", { 404, R"({"players":3})" }, { { "code", 404 }, { "online", false } } },
    StatusCase { "500", { 500, "oops", "text/plain" }, { { "code", 500 }, { "online", false } } },
    StatusCase { "503", { 503, "" }, { { "code", 503 }, { "online", false } } }
), [](auto const& test) { return "case" + std::to_string(test.index); });

TEST_F(SiteCommands, ServerStatusWithoutAnswerIsOnlyOffline)
{
    // Nothing listens on this port, so the connection fails and there is no status to report;
    // unlike the 404 or 503 rows, the result has no "code".
    auto unreachable = settings_for("http://127.0.0.1:" + std::to_string(testing::closed_port()));
    EXPECT_EQ(server_status(*unreachable).dump(), R"({"online":false})");
    // A certificate that does not verify counts as no answer at all.
    EXPECT_EQ(server_status(site(), { .roots = &public_roots() }).dump(), R"({"online":false})");
}

TEST_F(SiteCommands, OnlineResultMembersComeInNameOrder)
{
    // "ms" sorts between "fusions" and "online" and its value is not known beforehand, so the text
    // is checked only on both sides of that number.
    answer({ 200, R"({"players":1,"fusions":2})" });
    auto text = server_status(site()).dump();
    EXPECT_TRUE(text.starts_with(R"({"fusions":2,"ms":)")) << text;
    EXPECT_TRUE(text.ends_with(R"(,"online":true,"players":1})")) << text;
}

struct DocumentCase {
    char const* label;
    Answer answer;
    std::string expected;   // the result as written for the page
};

class DocumentCommands : public SiteCommands, public ::testing::WithParamInterface<DocumentCase> { };

// Both commands read the same answer and must give the same text, so one table serves the two.
TEST_P(DocumentCommands, HandTheDocumentOnRewrittenOrNull)
{
    answer(GetParam().answer);
    EXPECT_EQ(news(site()).dump(), GetParam().expected) << "news: " << GetParam().label;
    EXPECT_EQ(app_update(site()).dump(), GetParam().expected) << "app_update: " << GetParam().label;
}

// A failed status, an unreadable body and a document that is itself null all come out as "null".
// Otherwise the document is handed on with its members sorted and the last duplicate kept: for
// "b":1 followed by "b":3 the result holds 3. Nothing is checked beyond the JSON, as the row
// without a url and the one with an http url show.
INSTANTIATE_TEST_SUITE_P(Answers, DocumentCommands, ::testing::Values(
    DocumentCase { "404", { 404, R"({"news":[]})" }, "null" },
    DocumentCase { "503", { 503, "" }, "null" },
    DocumentCase { "JSON null", { 200, "null" }, "null" },
    DocumentCase { "byte-order mark", { 200, "\xEF\xBB\xBF{\"news\":[]}" }, "null" },
    DocumentCase { "HTML", { 200, "<html></html>", "text/html" }, "null" },
    DocumentCase { "empty news", { 200, R"({"news":[]})" }, R"({"news":[]})" },
    DocumentCase { "feed with both title forms",
        { 200, R"({"news":[{"url":"/n/1","title":{"en":"Hi 🎉","pt":"Olá 🎉"},"new":true,"date":"02/12"},{"title":"Só texto ⚔️","image":"assets/a.webp"}]})" },
        R"({"news":[{"date":"02/12","new":true,"title":{"en":"Hi 🎉","pt":"Olá 🎉"},"url":"/n/1"},{"image":"assets/a.webp","title":"Só texto ⚔️"}]})" },
    DocumentCase { "app document without url", { 200, R"({"version":"1.2.3"})" }, R"({"version":"1.2.3"})" },
    DocumentCase { "http url kept", { 200, R"({"version":"1.2.3","url":"http://x.test/a.apk"})" },
        R"({"url":"http://x.test/a.apk","version":"1.2.3"})" },
    DocumentCase { "sorted, last duplicate", { 200, R"({"b":1,"a":{"y":1,"x":2},"b":3})" }, R"({"a":{"x":2,"y":1},"b":3})" },
    DocumentCase { "integers beyond 2^53", { 200, R"([9007199254740993,-9223372036854775807,18446744073709551615,0.5])" },
        "[9007199254740993,-9223372036854775807,18446744073709551615,0.5]" },
    DocumentCase { "127 levels", { 200, nested_arrays(127) }, nested_arrays(127) },
    DocumentCase { "128 levels", { 200, nested_arrays(128) }, "null" }
), [](auto const& test) { return "case" + std::to_string(test.index); });

}
}
