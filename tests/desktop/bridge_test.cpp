// Calls through the script bridge of real web views, from the launcher page,
// from frames inside pages, and from game-window pages of several origins.

#include "config/config.h"
#include "harness.h"

namespace desktop {
namespace {

// A page that tries everything a frame could use to reach native code and
// reports to its parent; served beside "/game".
void frame_page(httplib::Server& server)
{
    // The parent chooses the command and arguments and sends them by message. The frame then tries
    // three routes: a direct call, a forged event on the parent's document, and one on its own
    // document. Each forged event carries its own probe mark, so a body that ran can be traced to
    // its route. If the bridge object were missing, the call would throw and that error text would
    // land in outcome, so the exact refusal text expected later also shows the script was present
    // in the frame.
    server.Get("/frame.html", [](httplib::Request const&, httplib::Response& response) {
        response.set_content(R"(<!doctype html><script>
window.addEventListener('message', async (event) => {
  const report = { hasBridge: !!window.__VALDORA__, hasHandler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.valdora) };
  try { await window.__VALDORA__.invoke(event.data.cmd, event.data.args); report.outcome = 'resolved'; }
  catch (e) { report.outcome = String(e); }
  try { parent.document.dispatchEvent(new CustomEvent('valdora:invoke', { detail: '{"id":1,"cmd":"play","args":{"fullscreen":true,"probe":"frame-forged"}}' })); report.parentDocument = 'reachable'; }
  catch (e) { report.parentDocument = 'blocked'; }
  document.dispatchEvent(new CustomEvent('valdora:invoke', { detail: '{"id":1,"cmd":"play","args":{"fullscreen":true,"probe":"frame-own"}}' }));
  parent.postMessage(report, '*');
});
</script>)", "text/html");
    });
}

std::string const launcher = "launcher";
std::string const game = "game";
// All three conditions matter: the address rules out a blank or other page, readyState rules out a
// half-loaded one, and the bridge object must exist before a test can invoke anything.
std::string const launcher_page_loaded = "return location.href === 'valdora://localhost/index.html' && document.readyState === 'complete' && !!window.__VALDORA__;";

// One launcher process serves every test of this suite, so its state carries over: a game window
// opened by one test is still there for the next, and a probe mark that must be found absent may
// not be reused by a call that is meant to run.
class Bridge : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_site = new LoopbackSite(frame_page);
        s_home = new Home;
        // The site has to exist first, because its origin is passed in as the launcher's server.
        s_probe = new Launcher(*s_home, { .server = s_site->origin() });
        ASSERT_TRUE(s_probe->wait_for(launcher, launcher_page_loaded));
    }
    static void TearDownTestSuite()
    {
        // Reverse order of creation: the launcher ends before the home folder and the site it was
        // started with.
        delete s_probe;
        delete s_home;
        delete s_site;
    }
    static inline LoopbackSite* s_site;
    static inline Home* s_home;
    static inline Launcher* s_probe;
};

struct Case {
    std::string command;
    json arguments;
    std::string expected; // rejection text, or "resolved: <json>"
    // Checked apart from the answer, since a rejection text alone would not prove that the native
    // body stayed untouched.
    bool body_runs;
};

TEST_F(Bridge, CallsFromTheLauncherPage)
{
    auto& probe = *s_probe;
    // The first five rows are permitted calls with proper arguments. Then come a missing key, two
    // wrong types, four names the launcher page is not granted, and a message over the size limit.
    // "Play" has valid arguments, so its refusal shows that command names are matched with their
    // case.
    std::vector<Case> cases {
        { "play", { { "fullscreen", true } }, "resolved: null", true },
        { "server_status", json::object(), "resolved: null", true },
        { "news", json::object(), "resolved: null", true },
        { "app_update", json::object(), "resolved: null", true },
        { "open_external", { { "url", "https://example.com/" } }, "resolved: null", true },
        { "play", json::object(), "command play missing required key fullscreen", false },
        { "play", { { "fullscreen", "yes" } }, "invalid type for key fullscreen of command play: expected a boolean, got a string", false },
        { "open_external", { { "url", 7 } }, "invalid type for key url of command open_external: expected a string, got a number", false },
        { "toggle_fullscreen", json::object(), "Command toggle_fullscreen not allowed by ACL", false },
        { "format_disk", json::object(), "Command format_disk not allowed by ACL", false },
        { "Play", { { "fullscreen", true } }, "Command Play not allowed by ACL", false },
        { "plugin:window|set_title", json::object(), "Command plugin:window|set_title not allowed by ACL", false },
        { "news", { { "padding", std::string(100000, 'x') } }, "bridge message too large", false },
    };
    int mark = 0;
    for (auto& c : cases) {
        std::string probe_mark = "launcher-" + std::to_string(++mark);
        // The mark goes into a copy, so a failure prints the row's arguments without it. Counting
        // starts at launcher-1, and every row gets its own mark.
        auto arguments = c.arguments;
        arguments["probe"] = probe_mark;
        EXPECT_EQ(probe.invoke(launcher, c.command, arguments), c.expected) << c.command << " " << c.arguments.dump();
        EXPECT_EQ(probe.body_ran(probe_mark), c.body_runs) << c.command << " " << c.arguments.dump();
    }

    // A page that goes around its own script's check: the native side
    // refuses the message unread, so the body never runs.
    probe.eval(launcher, "document.dispatchEvent(new CustomEvent('valdora:invoke', { detail: JSON.stringify({ id: 1000, cmd: 'news', "
                         "args: { probe: 'oversized', padding: 'x'.repeat(100000) } }) })); return null;");
    // An ordinary call sent after the oversized message has to be answered first. Without it, the
    // next check could pass merely because the message had not arrived yet. It also shows that the
    // bridge still works after refusing one.
    EXPECT_TRUE(probe.invoke(launcher, "news", json::object()).starts_with("resolved: "));
    EXPECT_FALSE(probe.body_ran("oversized"));

    // The 10 characters cut off are "resolved: ", which leaves the JSON result. The unknown key
    // "anything" must not cause a rejection.
    json info = json::parse(probe.invoke(launcher, "launcher_info", { { "anything", 1 } }).substr(10));
    // The whole object is compared, so an added or missing field fails the test too.
    EXPECT_EQ(info, (json { { "platform", "windows" }, { "prod", false }, { "server", s_site->origin() }, { "version", "0.1.3" } }));
}

TEST_F(Bridge, AsynchronousCommandsRunAtOnceWithoutHoldingTheLoop)
{
    // Finishing order shows it: a busy task neither delays a later task nor
    // a synchronous command on the loop.
    json order = s_probe->eval(launcher, R"(
        const finished = [];
        const call = (name, args) => window.__VALDORA__.invoke(name, args).then(() => finished.push(name + (args.tag ? ':' + args.tag : '')));
        const slow = call('news', { hold_ms: 3000, tag: 'slow' });
        const fast = call('news', { tag: 'fast' });
        const info = call('launcher_info', {});
        await Promise.all([slow, fast, info]);
        return finished;)");
    // Each call adds its name when it resolves, giving news:slow, news:fast and launcher_info. A
    // rejected call would make Promise.all reject, so no list would come back.
    ASSERT_EQ(order.size(), 3u) << order.dump();
    // Only the last place is fixed: the held task takes at least its 3000 ms, while the other two
    // may finish in either order.
    EXPECT_EQ(order.back(), "news:slow") << order.dump();
}

TEST_F(Bridge, EmbeddedPagesAndTheirFallbacks)
{
    auto& probe = *s_probe;
    EXPECT_EQ(probe.eval(launcher, "return location.href;"), "valdora://localhost/index.html");
    json served = probe.eval(launcher, R"(
        const out = {};
        for (const path of ['/', '/index.html', '/launcher.css', '/assets/no-such-picture.webp']) {
          const response = await fetch(path);
          const text = await response.text();
          out[path] = { status: response.status, type: response.headers.get('content-type'),
                        csp: response.headers.get('content-security-policy'), html: text.startsWith('<!') };
        }
        return out;)");
    // The picture does not exist, yet it is answered with status 200 and the launcher page, just
    // as "/" is. A caller therefore cannot tell a missing asset by its status.
    for (auto path : { "/", "/index.html", "/assets/no-such-picture.webp" }) {
        EXPECT_EQ(served[path]["status"], 200) << path;
        EXPECT_EQ(served[path]["html"], true) << path << " is answered with the launcher page";
        EXPECT_TRUE(served[path]["type"].get<std::string>().starts_with("text/html")) << path;
        EXPECT_TRUE(served[path]["csp"].is_null()) << path;
    }
    // The style sheet's own type shows that it was found and not replaced by the fallback page.
    EXPECT_TRUE(served["/launcher.css"]["type"].get<std::string>().starts_with("text/css"));
}

TEST_F(Bridge, EventsReachSubscribedPagesOnly)
{
    auto& probe = *s_probe;
    // The subscription is awaited before anything is emitted, so the first event cannot slip past
    // the listener.
    EXPECT_EQ(probe.eval(launcher, "window.__seen = []; await window.__VALDORA__.listen('update-found', (e) => window.__seen.push(e)); return 'ok';"), "ok");
    probe.emit("update-found", { { "notes", "n" }, { "version", "0.2.0" } });
    probe.emit("update-progress", { { "done", 1 }, { "total", 2 } });
    ASSERT_TRUE(probe.wait_for(launcher, "return window.__seen.length > 0;"));
    // Comparing the whole list, not just its first entry, is what catches a delivered
    // update-progress event.
    EXPECT_EQ(probe.eval(launcher, "return window.__seen;"),
        (json::array({ { { "event", "update-found" }, { "payload", { { "notes", "n" }, { "version", "0.2.0" } } } } })));
}

TEST_F(Bridge, FramesInsideAPageCallNothing)
{
    auto& probe = *s_probe;
    // The launcher page is already open and needs no address. The game page is opened in the
    // second round, and its window stays for later tests.
    for (auto const& [label, page] : { std::pair { launcher, std::string() }, std::pair { game, s_site->origin() + "/game" } }) {
        if (label == game) {
            ASSERT_TRUE(probe.request({ { "op", "open" }, { "label", game }, { "url", page } }).value("ok", false));
            ASSERT_TRUE(probe.wait_for(game, "return location.pathname === '/game' && document.readyState === 'complete';"));
        }
        // The order inside the script matters: the frame must have loaded, so that its listener
        // exists, and the parent must be listening before it posts the request. Dumping values
        // through json turns them into quoted script literals.
        std::string frame_script = R"(
            const frame = document.createElement('iframe');
            frame.src = )" + json(s_site->other_origin() + "/frame.html").dump() + R"(;
            await new Promise((resolve) => { frame.onload = resolve; document.body.appendChild(frame); });
            const report = new Promise((resolve) => window.addEventListener('message', (e) => resolve(e.data), { once: true }));
            frame.contentWindow.postMessage({ cmd: )" + json(label == game ? "toggle_fullscreen" : "play").dump()
            + R"(, args: { fullscreen: true, probe: 'frame-call' } }, '*');
            const result = await report;
            frame.remove();
            return result;)";
        json report = probe.eval(label, frame_script);
        // Each page is tested with a command its top frame may call, play for the launcher and
        // toggle_fullscreen for the game, so the refusal can only come from the call being made in
        // a frame.
        std::string command = label == game ? "toggle_fullscreen" : "play";
        EXPECT_EQ(report.value("outcome", ""), "Command " + command + " not allowed by ACL") << label << report.dump();
        // The default is true, so a report without this field fails instead of passing.
        EXPECT_EQ(report.value("hasHandler", true), false) << label;
        // The frame comes from the site's other origin, so the browser's same-origin rule keeps it
        // from the parent's document.
        EXPECT_EQ(report.value("parentDocument", ""), "blocked") << label;
        for (auto mark : { "frame-call", "frame-forged", "frame-own" })
            EXPECT_FALSE(probe.body_ran(mark)) << label << " " << mark;
    }
}

TEST_F(Bridge, GameWindowPagesByOrigin)
{
    auto& probe = *s_probe;
    if (!probe.eval(launcher, "return 1;").is_number())
        GTEST_SKIP();
    // The game window of the earlier test may exist already; open it otherwise.
    if (probe.request({ { "op", "eval" }, { "label", game }, { "script", "return 1;" } }).value("ok", false) == false) {
        ASSERT_TRUE(probe.request({ { "op", "open" }, { "label", game }, { "url", s_site->origin() + "/game" } }).value("ok", false));
    }
    struct PageCase {
        std::string address;
        bool may_toggle;
    } pages[] {
        { s_site->origin() + "/game?from=test#/aventura", true }, // the overridden site origin (game-dev)
        { s_site->other_origin() + "/game", false },             // another origin
    };
    int mark = 0;
    for (auto const& page : pages) {
        probe.eval(game, "location.href = " + json(page.address).dump() + "; return 0;");
        // The full address is compared, query and fragment included, so the page left behind
        // cannot satisfy the wait.
        ASSERT_TRUE(probe.wait_for(game, "return location.href === " + json(page.address).dump() + " && document.readyState === 'complete';"));
        // One counter serves both kinds of call: the first page uses game-1 for the toggle and
        // game-2 to game-6 for the rest, the second game-7 and game-8 to game-12.
        std::string toggle_mark = "game-" + std::to_string(++mark);
        EXPECT_EQ(probe.invoke(game, "toggle_fullscreen", { { "probe", toggle_mark } }),
            page.may_toggle ? "resolved: null" : "Command toggle_fullscreen not allowed by ACL") << page.address;
        EXPECT_EQ(probe.body_ran(toggle_mark), page.may_toggle) << page.address;
        for (std::string command : { "play", "launcher_info", "plugin:event|listen", "plugin:window|close", "plugin:window|minimize" }) {
            std::string other_mark = "game-" + std::to_string(++mark);
            // The arguments include a valid fullscreen value and an event name, and the expected
            // text names the permission, not a missing key.
            EXPECT_EQ(probe.invoke(game, command, { { "fullscreen", true }, { "event", "x" }, { "probe", other_mark } }), "Command " + command + " not allowed by ACL")
                << command << " from " << page.address;
            EXPECT_FALSE(probe.body_ran(other_mark));
        }
    }
}

TEST(BridgeWithBuiltInOrigin, SiteOriginWithoutOverrideIsNotGranted)
{
    LoopbackSite site;
    Home home;
    // A launcher of its own is needed because the suite's shared one runs with the test site as
    // its server.
    Launcher probe(home, { .server = "" });
    ASSERT_TRUE(probe.wait_for(launcher, launcher_page_loaded));
    json info = json::parse(probe.invoke(launcher, "launcher_info", json::object()).substr(10));
    EXPECT_EQ(info["prod"], true);
    // These checks establish that the built-in origin is in force; without them the refusal below
    // would say nothing about the override.
    EXPECT_EQ(info["server"], std::string(valdora::config::built_in_origin));
    ASSERT_TRUE(probe.request({ { "op", "open" }, { "label", game }, { "url", site.origin() + "/game" } }).value("ok", false));
    // The page must really have loaded from the site before the call, so that the refusal is about
    // its origin. With the override, the same path on the site may toggle full screen.
    ASSERT_TRUE(probe.wait_for(game, "return location.pathname === '/game' && document.readyState === 'complete';"));
    EXPECT_EQ(probe.invoke(game, "toggle_fullscreen", { { "probe", "no-override" } }), "Command toggle_fullscreen not allowed by ACL");
    EXPECT_FALSE(probe.body_ran("no-override"));
}

}
}
