// Helpers for desktop tests that start the launcher more than once with the
// same per-user folders: a private home (configuration, data, cache and
// runtime folders), the launcher or its test driver as a child process, and
// the X tools that look at and act on its windows as a user would.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace desktop {

using nlohmann::json;
using namespace std::chrono_literals;

// A loopback site with a page for the game window.
class GameSite {
public:
    GameSite()
    {
        m_server.Get("/game", [](httplib::Request const&, httplib::Response& response) {
            response.set_content("<!doctype html><title>game</title><body style='background:#333'>game", "text/html");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~GameSite()
    {
        m_server.stop();
        m_thread.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string game() const { return origin() + "/game"; }

private:
    httplib::Server m_server;
    int m_port { 0 };
    std::thread m_thread;
};

inline std::string run(std::string const& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        for (size_t count; (count = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            output.append(chunk, count);
        pclose(pipe);
    }
    return output;
}

inline std::string read_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The per-user folders of one simulated user, kept across launcher starts.
class Home {
public:
    Home()
    {
        static int count = 0;
        m_path = std::filesystem::temp_directory_path() / ("valdora-state-" + std::to_string(getpid()) + "-" + std::to_string(count++));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path / "run");
        chmod((m_path / "run").c_str(), 0700);
    }
    ~Home() { std::filesystem::remove_all(m_path); }

    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path runtime() const { return m_path / "run"; }
    std::filesystem::path state_file() const { return m_path / "config" / VALDORA_APPLICATION_IDENTIFIER / "window-state.json"; }
    std::string state_text() const { return read_file(state_file()); }
    json state() const { return json::parse(state_text(), nullptr, false); }
    void write_state(std::string const& text) const
    {
        std::filesystem::create_directories(state_file().parent_path());
        std::ofstream(state_file(), std::ios::binary) << text;
    }

    // The environment of a launcher of this user (in the child, before exec).
    void enter(std::vector<std::pair<std::string, std::string>> const& extra = {}) const
    {
        setenv("XDG_DATA_HOME", (m_path / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_path / "cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_path / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
        unsetenv("VALDORA_SERVER");
        unsetenv("VALDORA_UPDATE_URL");
        for (auto const& [name, value] : extra)
            setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::filesystem::path m_path;
};

// A child process with optional line-based standard input and output.
class Process {
public:
    Process(Home const& home, std::string program, std::vector<std::string> arguments, std::vector<std::pair<std::string, std::string>> environment = {}, bool piped = false)
    {
        signal(SIGPIPE, SIG_IGN);
        int to_child[2] { -1, -1 };
        int from_child[2] { -1, -1 };
        if (piped) {
            EXPECT_EQ(pipe2(to_child, O_CLOEXEC), 0);
            EXPECT_EQ(pipe2(from_child, O_CLOEXEC), 0);
        }
        m_pid = fork();
        if (m_pid == 0) {
            if (piped) {
                dup2(to_child[0], STDIN_FILENO);
                dup2(from_child[1], STDOUT_FILENO);
            } else {
                int null = open("/dev/null", O_RDWR);
                dup2(null, STDIN_FILENO);
                dup2(null, STDOUT_FILENO);
            }
            home.enter(environment);
            std::vector<char*> argv { program.data() };
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        if (piped) {
            close(to_child[0]);
            close(from_child[1]);
            m_in = to_child[1];
            m_out = from_child[0];
        }
    }
    ~Process()
    {
        if (m_in >= 0)
            close(m_in);
        if (!m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    Process(Process const&) = delete;

    pid_t pid() const { return m_pid; }

    // The exit status, or nothing if the process still runs after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!m_status) {
            int status = 0;
            pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid)
                m_status = status;
            else if (std::chrono::steady_clock::now() >= deadline)
                break;
            else
                std::this_thread::sleep_for(10ms);
        }
        return m_status;
    }
    bool running() { return !wait(0ms).has_value(); }
    void kill_hard()
    {
        kill(m_pid, SIGKILL);
        wait(10s);
    }

    // Sends one JSON request line.
    int send(json message)
    {
        int id = ++m_next_id;
        message["id"] = id;
        std::string line = message.dump() + "\n";
        EXPECT_EQ(write(m_in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        return id;
    }
    // Sends one JSON request line and waits for the answer with its id.
    json request(json message)
    {
        int id = send(std::move(message));
        return read_until([id](json const& answer) { return answer.value("id", 0) == id; }).value_or(json { { "ok", false }, { "error", "no answer" } });
    }
    bool wait_ready()
    {
        return read_until([](json const& line) { return line.contains("ready"); }).has_value();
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
                if (!line.is_discarded() && matches(line))
                    return line;
            }
            pollfd fd { m_out, POLLIN, 0 };
            if (poll(&fd, 1, 200) <= 0)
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
    std::optional<int> m_status;
};

inline std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The id of a shown window of process `pid` whose title matches, waiting up
// to `limit`; empty if there is none. (A search that meets a window being
// destroyed fails and is tried again.)
inline std::string find_window(pid_t pid, std::string const& title, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::string found = trimmed(run("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '" + title + "' 2>/dev/null | head -n1"));
        if (!found.empty() || std::chrono::steady_clock::now() >= deadline)
            return found;
        std::this_thread::sleep_for(100ms);
    }
}

// The launcher's test driver: the real startup plus requests on stdin.
class Probe : public Process {
public:
    Probe(Home const& home, GameSite const& site, std::vector<std::pair<std::string, std::string>> environment = {})
        : Process(home, VALDORA_PROBE, { "--server=" + site.origin() }, std::move(environment), true)
    {
        EXPECT_TRUE(wait_ready()) << "the launcher did not start";
    }
    // Opens the window labelled "game" (title "probe") and returns its X id.
    std::string open_game(std::string const& address, json options = json::object())
    {
        options["op"] = "open";
        options["label"] = "game";
        options["url"] = address;
        auto answer = request(options);
        EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
        return window("^probe$");
    }
    std::string launcher() { return window("^Valdora$"); }
    // The window's X id; waits for it to be shown unless `wait` is false.
    std::string window(std::string const& title, bool wait = true) { return find_window(pid(), title, wait ? 20s : 0s); }
};

// What the X server and the window manager say about a window.
struct Geometry {
    int x, y, width, height; // the inner (client) area, in screen pixels
    bool operator==(Geometry const&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, Geometry const& g)
{
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

inline std::optional<Geometry> geometry(std::string const& window)
{
    std::string info = run("xwininfo -id " + window + " 2>/dev/null");
    Geometry g {};
    int found = 0;
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        auto value = [&](char const* key, int& out) {
            if (auto at = line.find(key); at != std::string::npos) {
                out = std::stoi(line.substr(at + std::strlen(key)));
                ++found;
            }
        };
        value("Absolute upper-left X:", g.x);
        value("Absolute upper-left Y:", g.y);
        value("  Width:", g.width);
        value("  Height:", g.height);
    }
    return found == 4 ? std::optional(g) : std::nullopt;
}

inline std::string wm_state(std::string const& window)
{
    return run("xprop -id " + window + " _NET_WM_STATE 2>/dev/null");
}
inline bool is_maximised(std::string const& window)
{
    return wm_state(window).find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}
inline bool is_fullscreen(std::string const& window)
{
    return wm_state(window).find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
}
inline bool is_minimised(std::string const& window)
{
    return wm_state(window).find("_NET_WM_STATE_HIDDEN") != std::string::npos;
}

inline std::string active_window()
{
    return trimmed(run("xdotool getactivewindow 2>/dev/null"));
}

// Waits until `condition` holds, for up to `limit`.
template<typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Waits until the window's geometry stops changing and returns it.
inline Geometry settled_geometry(std::string const& window)
{
    std::optional<Geometry> last;
    int same = 0;
    for (int i = 0; i < 100 && same < 4; ++i) {
        std::this_thread::sleep_for(100ms);
        auto now = geometry(window);
        same = now && last && *now == *last ? same + 1 : 0;
        last = now;
    }
    return last.value_or(Geometry {});
}

// Acts as the user would, through the window manager.
inline void wm(std::string const& window, std::string const& action)
{
    run("wmctrl -i -r " + window + " " + action);
}
inline void close_window(std::string const& window)
{
    run("wmctrl -i -c " + window);
}
inline void minimise(std::string const& window)
{
    run("xdotool windowminimize " + window);
}

}
