// The game window of the real program (the launcher's startup with every real
// command body, driven through valdora_probe) against the development site:
// Play, the window's settings, full screen and its keys, the link rules with a
// recording default handler, the bridge as seen from the game's pages, a login
// that survives a restart, and the end of the process.

#include "config/config.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

pid_t start_process(std::vector<std::string> argv, std::function<void()> in_child = {})
{
    pid_t pid = fork();
    if (pid == 0) {
        if (in_child)
            in_child();
        std::vector<char*> raw;
        for (auto& argument : argv)
            raw.push_back(argument.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    return pid;
}

std::string run(std::string const& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        while (size_t count = fread(chunk, 1, sizeof chunk, pipe))
            output.append(chunk, count);
        pclose(pipe);
    }
    return output;
}

// The development site on a loopback port of its own.
class DevSite {
public:
    DevSite()
        : m_port(free_port())
        , m_client("127.0.0.1", m_port)
    {
        m_pid = start_process({ VALDORA_DEVSITE, "--port=" + std::to_string(m_port) }, [] {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        });
        for (int i = 0; i < 100 && !m_client.Get("/game/events"); ++i)
            std::this_thread::sleep_for(50ms);
    }
    ~DevSite()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int port() const { return m_port; }
    json get(std::string const& path)
    {
        auto response = m_client.Get(path);
        return response ? json::parse(response->body, nullptr, false) : json();
    }
    void post(std::string const& path, std::string const& body = "") { m_client.Post(path, body, "text/plain"); }

private:
    int m_port;
    pid_t m_pid { -1 };
    httplib::Client m_client;
};

// A user's folders: XDG configuration, data, cache and runtime, with a
// recording default handler for http, https and mailto. Kept across runs of
// the program, as a player's home is.
class Home {
public:
    Home()
        : m_root(fs::temp_directory_path() / ("valdora-game-" + std::to_string(getpid()) + "-" + std::to_string(s_count++)))
    {
        for (auto folder : { "config", "data/applications", "cache", "runtime" })
            fs::create_directories(m_root / folder);
        fs::permissions(m_root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        fs::path recorder = m_root / "record-link";
        std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened_log().string() << "'\n";
        fs::permissions(recorder, fs::perms::owner_all);
        std::ofstream(m_root / "data/applications/valdora-recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string() << " %u\n"
            << "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\nNoDisplay=true\n";
        std::ofstream(m_root / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=valdora-recorder.desktop\n"
            << "x-scheme-handler/https=valdora-recorder.desktop\nx-scheme-handler/mailto=valdora-recorder.desktop\n";
    }
    ~Home() { fs::remove_all(m_root); }

    fs::path const& root() const { return m_root; }
    fs::path opened_log() const { return m_root / "opened.log"; }
    fs::path configuration_folder() const { return m_root / "config" / std::string(valdora::config::application_identifier); }

    // What the default handler was given, one address a line.
    std::vector<std::string> opened() const
    {
        std::vector<std::string> lines;
        std::ifstream log(opened_log());
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }

private:
    static inline int s_count = 0;
    fs::path m_root;
};

// The program with its test driver.
class Program {
public:
    Program(Home const& home, std::string const& server)
    {
        signal(SIGPIPE, SIG_IGN);
        int to_child[2];
        int from_child[2];
        EXPECT_EQ(pipe(to_child), 0);
        EXPECT_EQ(pipe(from_child), 0);
        fs::path root = home.root();
        m_pid = start_process({ VALDORA_PROBE, "--server=" + server }, [&] {
            dup2(to_child[0], STDIN_FILENO);
            dup2(from_child[1], STDOUT_FILENO);
            close(to_child[1]);
            close(from_child[0]);
            setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
            setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
            setenv("VALDORA_PROBE_REAL_BODIES", "1", 1);
            unsetenv("VALDORA_SERVER");
            unsetenv("VALDORA_UPDATE_URL");
        });
        close(to_child[0]);
        close(from_child[1]);
        m_in = to_child[1];
        m_out = from_child[0];
        EXPECT_TRUE(read_until([](json const& line) { return line.contains("ready"); }).has_value()) << "the program did not start";
    }

    ~Program()
    {
        close(m_in);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
    }

    json request(json message)
    {
        int id = ++m_next_id;
        message["id"] = id;
        std::string line = message.dump() + "\n";
        if (write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return json { { "ok", false }, { "error", "program gone" } };
        auto reply = read_until([id](json const& answer) { return answer.value("id", 0) == id; });
        return reply.value_or(json { { "ok", false }, { "error", "no answer" } });
    }

    json eval(std::string const& label, std::string const& script)
    {
        auto reply = request({ { "op", "eval" }, { "label", label }, { "script", script } });
        return reply.value("ok", false) ? reply.value("value", json()) : json { { "eval-error", reply.value("error", "") } };
    }

    json window(std::string const& label) { return request({ { "op", "window" }, { "label", label } }).value("value", json()); }

    bool wait_for(std::string const& label, std::string const& script)
    {
        for (int i = 0; i < 200; ++i) {
            if (eval(label, script) == true)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    template<typename Predicate>
    bool wait_for_window(std::string const& label, Predicate holds)
    {
        for (int i = 0; i < 100; ++i) {
            if (holds(window(label)))
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    std::string invoke(std::string const& label, std::string const& command, json const& arguments)
    {
        auto outcome = eval(label, "try { return 'resolved: ' + JSON.stringify(await window.__VALDORA__.invoke("
                + json(command).dump() + ", " + arguments.dump() + ")); } catch (e) { return String(e); }");
        return outcome.is_string() ? outcome.get<std::string>() : outcome.dump();
    }

    // Waits for the process to end by itself; its exit status, or -1.
    int wait_exit()
    {
        for (int i = 0; i < 150; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(100ms);
        }
        return -1;
    }

    pid_t pid() const { return m_pid; }

private:
    template<typename Predicate>
    std::optional<json> read_until(Predicate matches)
    {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (size_t end; (end = m_buffer.find('\n')) != std::string::npos;) {
                auto line = json::parse(m_buffer.substr(0, end), nullptr, false);
                m_buffer.erase(0, end + 1);
                if (!line.is_discarded() && matches(line))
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

    pid_t m_pid { -1 };
    int m_in { -1 };
    int m_out { -1 };
    int m_next_id { 0 };
    std::string m_buffer;
};

std::string const launcher = "launcher";
std::string const game = "game";
// The news cards are drawn by the screen script, which the page loads after its first frame.
std::string const launcher_ready = "return location.href === 'valdora://localhost/index.html' && document.readyState === 'complete' && !!document.querySelector('#news .nc') && !document.getElementById('play').disabled;";

std::string game_page_ready(DevSite const& site, std::string const& path = "/game#/aventura")
{
    return "return location.href === " + json(site.origin() + path).dump() + " && document.readyState === 'complete';";
}

// The X window of the program's window with this title.
std::string x_window(pid_t pid, std::string const& title)
{
    std::string found = run("timeout 10 xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " --name '^" + title + "$' 2>/dev/null | head -n1");
    while (!found.empty() && found.back() == '\n')
        found.pop_back();
    return found;
}

// Opens the game window with Play and waits for its page.
void play(Program& program, DevSite const& site, bool fullscreen)
{
    ASSERT_TRUE(program.wait_for(launcher, launcher_ready));
    if (fullscreen) {
        ASSERT_EQ(program.eval(launcher, "document.getElementById('fs').checked = true; return true;"), true);
    }
    // Clicked after the answer: the launcher window goes away with the click.
    ASSERT_EQ(program.eval(launcher, "setTimeout(() => document.getElementById('play').click(), 0); return true;"), true);
    ASSERT_TRUE(program.wait_for_window(game, [](json const& state) { return state.is_object(); })) << "no game window";
    ASSERT_TRUE(program.wait_for(game, game_page_ready(site)));
}

TEST(GameWindow, EnterOpensItMaximisedAndTheLauncherGoesThenClosingItEndsTheProgram)
{
    DevSite site;
    Home home;
    Program program(home, site.origin());
    ASSERT_TRUE(program.wait_for(launcher, launcher_ready));
    std::string launcher_window = x_window(program.pid(), "Valdora");
    ASSERT_FALSE(launcher_window.empty());
    run("xdotool windowactivate --sync " + launcher_window + " key --clearmodifiers Return");
    ASSERT_TRUE(program.wait_for_window(game, [](json const& state) { return state.is_object(); })) << "Enter opened no game window";
    ASSERT_TRUE(program.wait_for(game, game_page_ready(site)));
    EXPECT_TRUE(program.window(launcher).is_null()) << "the launcher window is still there";
    EXPECT_TRUE(program.wait_for_window(game, [](json const& state) { return state.value("maximised", false); })) << program.window(game).dump();

    // The page script ran before the page's own scripts, in the top frame.
    EXPECT_EQ(program.eval(game, "return document.getElementById('app').textContent;"),
        "__VD_APP__ = {\"launcher\":\"0.1.3\",\"platform\":\"windows\"}\n__VD_DESKTOP__ é o mesmo objeto");
    EXPECT_EQ(program.eval(game, "return [Object.isFrozen(__VD_APP__), Object.keys(__VD_APP__)];"), json::array({ true, { "launcher", "platform" } }));
    // The game is a 3D world: WebGL is on.
    EXPECT_EQ(program.eval(game, "const c = document.createElement('canvas'); return !!c.getContext('webgl');"), true);

    std::string game_window = x_window(program.pid(), "Valdora");
    ASSERT_FALSE(game_window.empty());
    run("wmctrl -i -c " + game_window);
    EXPECT_EQ(program.wait_exit(), 0);
    // The window-state file appears once the window-state service exists; the
    // opener was never used.
    EXPECT_TRUE(home.opened().empty());
}

TEST(GameWindow, WithAStateFileItOpensCentredAtItsSize)
{
    DevSite site;
    Home home;
    fs::create_directories(home.configuration_folder());
    std::ofstream(home.configuration_folder() / "window-state.json") << "{}";
    Program program(home, site.origin());
    ASSERT_NO_FATAL_FAILURE(play(program, site, false));
    json state = program.window(game);
    EXPECT_EQ(state.value("maximised", true), false) << state.dump();
    EXPECT_EQ(state["size"], json::array({ 1366, 820 })) << state.dump();
    std::string game_window = x_window(program.pid(), "Valdora");
    std::string info = run("xwininfo -id " + game_window);
    auto field = [&](std::string const& name) {
        auto at = info.find(name);
        return at == std::string::npos ? -1 : std::stoi(info.substr(at + name.size()));
    };
    int x = field("Absolute upper-left X:");
    int y = field("Absolute upper-left Y:");
    EXPECT_EQ(field("Width:"), 1366);
    EXPECT_EQ(field("Height:"), 820);
    // Centred on the 1920x1080 screen, its frame and title bar included.
    EXPECT_NEAR(x + 1366 / 2, 960, 8) << info;
    EXPECT_NEAR(y + 820 / 2, 540, 40) << info;
    std::string hints = run("xprop -id " + game_window + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("program specified minimum size: 960 by 600"), std::string::npos) << hints;
    EXPECT_EQ(hints.find("maximum size"), std::string::npos) << hints;
}

TEST(GameWindow, FullScreenFromTheLauncherAndItsKeysWhichThePageNeverSees)
{
    DevSite site;
    Home home;
    Program program(home, site.origin());
    ASSERT_NO_FATAL_FAILURE(play(program, site, true));
    auto fullscreen_is = [&](bool expected) {
        return program.wait_for_window(game, [expected](json const& state) { return state.value("fullscreen", !expected) == expected; });
    };
    EXPECT_TRUE(fullscreen_is(true)) << "the full-screen box gave no full screen";
    std::string game_window = x_window(program.pid(), "Valdora");
    ASSERT_FALSE(game_window.empty());
    site.post("/game/events/clear");

    auto press = [&](std::string const& keys) { run("xdotool windowactivate --sync " + game_window + " key --clearmodifiers " + keys); };
    press("F11");
    EXPECT_TRUE(fullscreen_is(false)) << "F11 did not leave full screen";
    press("alt+Return");
    EXPECT_TRUE(fullscreen_is(true)) << "Alt+Enter did not enter full screen";
    press("F11");
    EXPECT_TRUE(fullscreen_is(false));
    press("a");
    ASSERT_TRUE(program.wait_for(game, "return window.__seenKeys.some((k) => k.key === 'a' && k.type === 'keyup');"));
    std::this_thread::sleep_for(300ms);

    // The page's own handlers saw the plain key, and no F11 and no Alt+Enter key-down.
    json events = site.get("/game/events");
    bool saw_a = false;
    for (auto const& event : events) {
        saw_a = saw_a || event.value("key", "") == "a";
        bool full_screen_key = event.value("key", "") == "F11" || (event.value("key", "") == "Enter" && event.value("alt", false));
        EXPECT_FALSE(full_screen_key && event.value("type", "") == "keydown") << event.dump();
    }
    EXPECT_TRUE(saw_a) << events.dump();
}

TEST(GameWindow, LinksFollowTheRulesAndNoWindowIsMade)
{
    DevSite site;
    Home home;
    Program program(home, site.origin());
    ASSERT_NO_FATAL_FAILURE(play(program, site, false));
    std::string other = "http://localhost:" + std::to_string(site.port());
    auto click = [&](std::string const& id) {
        EXPECT_EQ(program.eval(game, "document.getElementById(" + json(id).dump() + ").click(); return true;"), true) << id;
    };
    auto wait_opened = [&](size_t count) {
        for (int i = 0; i < 100 && home.opened().size() < count; ++i)
            std::this_thread::sleep_for(50ms);
    };

    // Another loopback origin: to the browser; the game page stays.
    click("other-origin");
    wait_opened(1);
    // A mail address: to the mail program.
    click("mailto");
    wait_opened(2);
    // ws: goes nowhere.
    click("ws");
    // target=_blank and window.open: no window; the address goes to the browser.
    click("blank");
    wait_opened(3);
    EXPECT_EQ(program.eval(game, "document.getElementById('open').click(); return window.__opened;"), nullptr);
    wait_opened(4);
    // A sub-frame's loads are the engine's: a frame of another origin loads in it, and nothing is handed on.
    json frame = program.eval(game, "const f = document.createElement('iframe'); f.src = " + json(other + "/game/outra?frame").dump()
            + "; await new Promise((r) => { f.onload = r; document.body.appendChild(f); });"
              "f.src = 'mailto:frame@example.com'; await new Promise((r) => setTimeout(r, 500)); f.remove(); return 'loaded';");
    EXPECT_EQ(frame, "loaded");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(program.eval(game, "return location.href;"), site.origin() + "/game#/aventura");
    EXPECT_TRUE(program.window("other").is_null());
    EXPECT_EQ(home.opened(), (std::vector<std::string> {
        other + "/game/outra",
        "mailto:suporte@valdora-online.game?subject=Teste",
        site.origin() + "/game/outra",
        site.origin() + "/game/outra?from=open",
    }));

    // The same origin loads in place and hands nothing on.
    click("same-origin");
    EXPECT_TRUE(program.wait_for(game, game_page_ready(site, "/game/outra")));
    EXPECT_EQ(home.opened().size(), 4u);
}

TEST(GameWindow, ItsPagesMayCallOnlyToggleFullscreenAndTheLauncherNotEvenThat)
{
    DevSite site;
    Home home;
    Program program(home, site.origin());
    ASSERT_TRUE(program.wait_for(launcher, launcher_ready));
    EXPECT_EQ(program.invoke(launcher, "toggle_fullscreen", json::object()), "Command toggle_fullscreen not allowed by ACL");
    ASSERT_NO_FATAL_FAILURE(play(program, site, false));

    // A hostile script on the site origin in the top frame.
    for (std::string command : { "play", "open_external", "launcher_info", "server_status", "news", "app_update", "start_update",
             "plugin:event|listen", "plugin:window|close", "plugin:window|minimize", "plugin:window|start_dragging", "plugin:opener|open_url" }) {
        EXPECT_EQ(program.invoke(game, command, { { "fullscreen", true }, { "url", "https://example.com/" }, { "event", "update-found" } }),
            "Command " + command + " not allowed by ACL") << command;
    }
    EXPECT_EQ(program.invoke(game, "toggle_fullscreen", json::object()), "resolved: null");
    EXPECT_TRUE(program.wait_for_window(game, [](json const& state) { return state.value("fullscreen", false); }));
    EXPECT_EQ(program.invoke(game, "toggle_fullscreen", json::object()), "resolved: null");
    EXPECT_TRUE(program.wait_for_window(game, [](json const& state) { return !state.value("fullscreen", true); }));

    // Its sub-frames, even of its own origin, call nothing.
    json outcome = program.eval(game, "const f = document.createElement('iframe'); f.src = '/game/outra';"
                                      "await new Promise((r) => { f.onload = r; document.body.appendChild(f); });"
                                      "try { await f.contentWindow.__VALDORA__.invoke('toggle_fullscreen'); return 'resolved'; } catch (e) { return String(e); }");
    EXPECT_EQ(outcome, "Command toggle_fullscreen not allowed by ACL");
    EXPECT_FALSE(program.window(game).value("fullscreen", true));
    EXPECT_TRUE(home.opened().empty());
}

TEST(GameWindow, TheLoginCookieIsSentAgainAfterARestart)
{
    DevSite site;
    Home home;
    {
        Program program(home, site.origin());
        ASSERT_NO_FATAL_FAILURE(play(program, site, false));
        EXPECT_EQ(program.eval(game, "return document.getElementById('login').textContent;"), "Sessão: nova");
        std::string game_window = x_window(program.pid(), "Valdora");
        run("wmctrl -i -c " + game_window);
        EXPECT_EQ(program.wait_exit(), 0);
    }
    json first = site.get("/game/visits");
    ASSERT_EQ(first.size(), 1u) << first.dump();
    EXPECT_EQ(first[0]["cookie"], "");
    {
        Program program(home, site.origin());
        ASSERT_NO_FATAL_FAILURE(play(program, site, false));
        EXPECT_EQ(program.eval(game, "return document.getElementById('login').textContent;"), "Sessão: entrou antes");
    }
    json visits = site.get("/game/visits");
    ASSERT_EQ(visits.size(), 2u) << visits.dump();
    EXPECT_TRUE(visits[1]["cookie"].get<std::string>().starts_with("vd_login=jogador-")) << visits.dump();
}

}
