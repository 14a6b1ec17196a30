// Calls through the script bridge of real web views, from the launcher page,
// from frames inside pages, and from game-window pages of several origins.

#include "config/config.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Pages of the "site" and of another origin, on one loopback server.
class TestSite {
public:
    TestSite()
    {
        m_server.Get("/game", [](httplib::Request const&, httplib::Response& response) {
            response.set_content("<!doctype html><title>game</title><p>game page", "text/html");
        });
        m_server.Get("/frame.html", [](httplib::Request const&, httplib::Response& response) {
            // Tries everything a frame could use to reach native code and
            // reports to its parent.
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
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~TestSite()
    {
        m_server.stop();
        m_thread.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string other_origin() const { return "http://localhost:" + std::to_string(m_port); }

private:
    httplib::Server m_server;
    int m_port { 0 };
    std::thread m_thread;
};

// The launcher with its test driver, in a process of its own.
class Probe {
public:
    explicit Probe(std::vector<std::string> arguments)
    {
        signal(SIGPIPE, SIG_IGN);
        m_home = std::filesystem::temp_directory_path() / ("valdora-probe-" + std::to_string(getpid()) + "-" + std::to_string(s_count++));
        std::filesystem::create_directories(m_home);
        int to_child[2];
        int from_child[2];
        EXPECT_EQ(pipe(to_child), 0);
        EXPECT_EQ(pipe(from_child), 0);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(to_child[0], STDIN_FILENO);
            dup2(from_child[1], STDOUT_FILENO);
            close(to_child[1]);
            close(from_child[0]);
            setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (m_home / "cache").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (m_home / "config").c_str(), 1);
            // Its own single-instance lock and socket.
            std::filesystem::create_directories(m_home / "run");
            std::filesystem::permissions(m_home / "run", std::filesystem::perms::owner_all);
            setenv("XDG_RUNTIME_DIR", (m_home / "run").c_str(), 1);
            unsetenv("VALDORA_SERVER");
            unsetenv("VALDORA_UPDATE_URL");
            std::vector<char*> argv { const_cast<char*>(VALDORA_PROBE) };
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(VALDORA_PROBE, argv.data());
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        m_in = to_child[1];
        m_out = from_child[0];
        EXPECT_TRUE(read_until([](json const& line) { return line.contains("ready"); }).has_value()) << "the launcher did not start";
    }

    ~Probe()
    {
        close(m_in);
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        close(m_out);
        std::filesystem::remove_all(m_home);
    }

    // Sends a request and waits for its answer.
    json request(json message)
    {
        int id = ++m_next_id;
        message["id"] = id;
        std::string line = message.dump() + "\n";
        EXPECT_EQ(write(m_in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        auto reply = read_until([id](json const& answer) { return answer.value("id", 0) == id; });
        return reply.value_or(json { { "ok", false }, { "error", "no answer" } });
    }

    json eval(std::string const& label, std::string const& script)
    {
        auto reply = request({ { "op", "eval" }, { "label", label }, { "script", script } });
        EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
        return reply.value("value", json());
    }

    // Waits until `script` returns true in the page.
    bool wait_for(std::string const& label, std::string const& script)
    {
        for (int i = 0; i < 200; ++i) {
            if (eval(label, script) == true)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Calls `command` from the page's top frame; returns "resolved: <json>" or
    // the rejection text.
    std::string invoke(std::string const& label, std::string const& command, json const& arguments)
    {
        auto outcome = eval(label, "try { return 'resolved: ' + JSON.stringify(await window.__VALDORA__.invoke("
                + json(command).dump() + ", " + arguments.dump() + ")); } catch (e) { return String(e); }");
        return outcome.is_string() ? outcome.get<std::string>() : outcome.dump();
    }

    // Whether a stand-in body ran for a call marked `probe`.
    bool body_ran(std::string const& probe)
    {
        request({ { "op", "emit" }, { "event", "sync" }, { "payload", nullptr } }); // lets pending output arrive
        for (auto const& body : m_bodies) {
            if (body["args"].value("probe", json()) == probe)
                return true;
        }
        return false;
    }

private:
    template<typename Predicate>
    std::optional<json> read_until(Predicate matches)
    {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (size_t end; (end = m_buffer.find('\n')) != std::string::npos;) {
                auto line = json::parse(m_buffer.substr(0, end), nullptr, false);
                m_buffer.erase(0, end + 1);
                if (line.is_discarded())
                    continue;
                if (line.contains("body"))
                    m_bodies.push_back(line);
                if (matches(line))
                    return line;
            }
            pollfd fd { m_out, POLLIN, 0 };
            if (poll(&fd, 1, 500) <= 0)
                continue;
            char chunk[4096];
            ssize_t count = read(m_out, chunk, sizeof chunk);
            if (count <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<size_t>(count));
        }
        return std::nullopt;
    }

    static inline int s_count = 0;
    std::filesystem::path m_home;
    pid_t m_pid { -1 };
    int m_in { -1 };
    int m_out { -1 };
    int m_next_id { 0 };
    std::string m_buffer;
    std::vector<json> m_bodies;
};

std::string const launcher = "launcher";
std::string const game = "game";
std::string const launcher_page_loaded = "return location.href === 'valdora://localhost/index.html' && document.readyState === 'complete' && !!window.__VALDORA__;";

class Bridge : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_site = new TestSite;
        s_probe = new Probe({ "--server=" + s_site->origin() });
        ASSERT_TRUE(s_probe->wait_for(launcher, launcher_page_loaded));
    }
    static void TearDownTestSuite()
    {
        delete s_probe;
        delete s_site;
    }
    static inline TestSite* s_site;
    static inline Probe* s_probe;
};

struct Case {
    std::string command;
    json arguments;
    std::string expected; // rejection text, or "resolved: <json>"
    bool body_runs;
};

TEST_F(Bridge, CallsFromTheLauncherPage)
{
    auto& probe = *s_probe;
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
    };
    int mark = 0;
    for (auto& c : cases) {
        std::string probe_mark = "launcher-" + std::to_string(++mark);
        auto arguments = c.arguments;
        arguments["probe"] = probe_mark;
        EXPECT_EQ(probe.invoke(launcher, c.command, arguments), c.expected) << c.command << " " << c.arguments.dump();
        EXPECT_EQ(probe.body_ran(probe_mark), c.body_runs) << c.command << " " << c.arguments.dump();
    }

    json info = json::parse(probe.invoke(launcher, "launcher_info", { { "anything", 1 } }).substr(10));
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
    ASSERT_EQ(order.size(), 3u) << order.dump();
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
    for (auto path : { "/", "/index.html", "/assets/no-such-picture.webp" }) {
        EXPECT_EQ(served[path]["status"], 200) << path;
        EXPECT_EQ(served[path]["html"], true) << path << " is answered with the launcher page";
        EXPECT_TRUE(served[path]["type"].get<std::string>().starts_with("text/html")) << path;
        EXPECT_TRUE(served[path]["csp"].is_null()) << path;
    }
    EXPECT_TRUE(served["/launcher.css"]["type"].get<std::string>().starts_with("text/css"));
}

TEST_F(Bridge, EventsReachSubscribedPagesOnly)
{
    auto& probe = *s_probe;
    EXPECT_EQ(probe.eval(launcher, "window.__seen = []; await window.__VALDORA__.listen('update-found', (e) => window.__seen.push(e)); return 'ok';"), "ok");
    probe.request({ { "op", "emit" }, { "event", "update-found" }, { "payload", { { "notes", "n" }, { "version", "0.2.0" } } } });
    probe.request({ { "op", "emit" }, { "event", "update-progress" }, { "payload", { { "done", 1 }, { "total", 2 } } } });
    ASSERT_TRUE(probe.wait_for(launcher, "return window.__seen.length > 0;"));
    EXPECT_EQ(probe.eval(launcher, "return window.__seen;"),
        (json::array({ { { "event", "update-found" }, { "payload", { { "notes", "n" }, { "version", "0.2.0" } } } } })));
}

TEST_F(Bridge, FramesInsideAPageCallNothing)
{
    auto& probe = *s_probe;
    for (auto const& [label, page] : { std::pair { launcher, std::string() }, std::pair { game, s_site->origin() + "/game" } }) {
        if (label == game) {
            ASSERT_TRUE(probe.request({ { "op", "open" }, { "label", game }, { "url", page } }).value("ok", false));
            ASSERT_TRUE(probe.wait_for(game, "return location.pathname === '/game' && document.readyState === 'complete';"));
        }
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
        std::string command = label == game ? "toggle_fullscreen" : "play";
        EXPECT_EQ(report.value("outcome", ""), "Command " + command + " not allowed by ACL") << label << report.dump();
        EXPECT_EQ(report.value("hasHandler", true), false) << label;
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
        ASSERT_TRUE(probe.wait_for(game, "return location.href === " + json(page.address).dump() + " && document.readyState === 'complete';"));
        std::string toggle_mark = "game-" + std::to_string(++mark);
        EXPECT_EQ(probe.invoke(game, "toggle_fullscreen", { { "probe", toggle_mark } }),
            page.may_toggle ? "resolved: null" : "Command toggle_fullscreen not allowed by ACL") << page.address;
        EXPECT_EQ(probe.body_ran(toggle_mark), page.may_toggle) << page.address;
        for (std::string command : { "play", "launcher_info", "plugin:event|listen", "plugin:window|close", "plugin:window|minimize" }) {
            std::string other_mark = "game-" + std::to_string(++mark);
            EXPECT_EQ(probe.invoke(game, command, { { "fullscreen", true }, { "event", "x" }, { "probe", other_mark } }), "Command " + command + " not allowed by ACL")
                << command << " from " << page.address;
            EXPECT_FALSE(probe.body_ran(other_mark));
        }
    }
}

TEST(BridgeWithBuiltInOrigin, SiteOriginWithoutOverrideIsNotGranted)
{
    TestSite site;
    Probe probe({});
    ASSERT_TRUE(probe.wait_for(launcher, launcher_page_loaded));
    json info = json::parse(probe.invoke(launcher, "launcher_info", json::object()).substr(10));
    EXPECT_EQ(info["prod"], true);
    EXPECT_EQ(info["server"], std::string(valdora::config::built_in_origin));
    ASSERT_TRUE(probe.request({ { "op", "open" }, { "label", game }, { "url", site.origin() + "/game" } }).value("ok", false));
    ASSERT_TRUE(probe.wait_for(game, "return location.pathname === '/game' && document.readyState === 'complete';"));
    EXPECT_EQ(probe.invoke(game, "toggle_fullscreen", { { "probe", "no-override" } }), "Command toggle_fullscreen not allowed by ACL");
    EXPECT_FALSE(probe.body_ran("no-override"));
}

}
