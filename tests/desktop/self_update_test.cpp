// Self-update end to end: the launcher (the real startup, with the probe's
// driver) against the development site over https, with the update address
// pointing at one of the site's test updates.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Waits for a child for at most `limit`; its exit status, or nothing.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// The development site over https, its request log in a file.
class DevSite {
public:
    explicit DevSite(fs::path const& log)
        : m_log(log)
    {
        m_port = free_port();
        m_pid = fork();
        if (m_pid == 0) {
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDERR_FILENO);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            std::string port = "--port=" + std::to_string(m_port);
            execl(VALDORA_DEVSITE, VALDORA_DEVSITE, "--https", port.c_str(), "--update-pause-ms=1500", nullptr);
            _exit(127);
        }
        // Ready once it accepts connections.
        for (int i = 0; i < 100; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(m_port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bool ready = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            if (ready)
                break;
            std::this_thread::sleep_for(50ms);
        }
    }
    ~DevSite()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    std::string manifest(std::string const& name) const
    {
        return "https://localhost:" + std::to_string(m_port) + "/download/update/" + name + "/latest.json";
    }
    std::string log() const { return read_file(m_log); }

private:
    fs::path m_log;
    int m_port { 0 };
    pid_t m_pid { -1 };
};

// The launcher with its test driver, in a process of its own with its own
// folders; the installer (if one runs) records its arguments in `record()`.
class Launcher {
public:
    Launcher(fs::path home, std::vector<std::string> arguments, bool game_launched = false)
        : m_home(std::move(home))
        , m_arguments(std::move(arguments))
    {
        signal(SIGPIPE, SIG_IGN);
        for (auto folder : { "data", "cache", "config", "runtime", "tmp" })
            fs::create_directories(m_home / folder);
        fs::permissions(m_home / "runtime", fs::perms::owner_all);
        int to_child[2];
        int from_child[2];
        EXPECT_EQ(pipe2(to_child, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(from_child, O_CLOEXEC), 0);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(to_child[0], STDIN_FILENO);
            dup2(from_child[1], STDOUT_FILENO);
            setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (m_home / "cache").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (m_home / "config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (m_home / "runtime").c_str(), 1);
            setenv("TMPDIR", (m_home / "tmp").c_str(), 1);
            setenv("VALDORA_TEST_INSTALLER_RECORD", record().c_str(), 1);
            if (game_launched)
                setenv("VALDORA_PROBE_GAME_LAUNCHED", "1", 1);
            unsetenv("VALDORA_SERVER");
            unsetenv("VALDORA_UPDATE_URL");
            std::vector<char*> argv { const_cast<char*>(VALDORA_PROBE) };
            for (auto& argument : m_arguments)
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

    ~Launcher()
    {
        close(m_in);
        if (!m_exit_status) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
    }

    fs::path record() const { return m_home / "installer-arguments"; }
    fs::path temporary_folder() const { return m_home / "tmp"; }

    // Runs a script in the launcher page; nothing once the process is gone.
    std::optional<json> eval(std::string const& script)
    {
        int id = ++m_next_id;
        std::string line = json { { "id", id }, { "op", "eval" }, { "label", "launcher" }, { "script", script } }.dump() + "\n";
        if (write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return std::nullopt;
        auto reply = read_until([id](json const& answer) { return answer.value("id", 0) == id; });
        if (!reply || !reply->value("ok", false))
            return std::nullopt;
        return reply->value("value", json());
    }

    // Waits until the launcher page has loaded and has the bridge.
    bool wait_for_page()
    {
        for (int i = 0; i < 200; ++i) {
            if (eval("return location.href === 'valdora://localhost/index.html' && document.readyState === 'complete' && !!window.__VALDORA__;") == json(true))
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::string update_line() { return eval("return document.querySelector('#upd-tx').textContent;").value_or(json("")).get<std::string>(); }

    std::optional<int> wait_for_exit(std::chrono::milliseconds limit)
    {
        if (!m_exit_status)
            m_exit_status = ::wait_for_exit(m_pid, limit);
        return m_exit_status;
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

    fs::path m_home;
    std::vector<std::string> m_arguments;
    pid_t m_pid { -1 };
    int m_in { -1 };
    int m_out { -1 };
    int m_next_id { 0 };
    std::string m_buffer;
    std::optional<int> m_exit_status;
};

class SelfUpdate : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "valdora-self-update-XXXXXX").string();
        m_home = mkdtemp(pattern.data());
        m_site.emplace(m_home / "site.log");
    }
    void TearDown() override
    {
        m_site.reset();
        std::error_code ignored;
        fs::remove_all(m_home, ignored);
    }

    std::vector<std::string> arguments_for(std::string const& update) const
    {
        // The site origin is a closed local port: the site commands fail
        // quietly, which the update does not care about.
        return { "--server=http://127.0.0.1:9", "--update-url=" + m_site->manifest(update) };
    }

    fs::path m_home;
    std::optional<DevSite> m_site;
};

TEST_F(SelfUpdate, SignedUpdateIsShownDownloadedAndHandedOver)
{
    auto arguments = arguments_for("good");
    Launcher launcher(m_home / "launcher", arguments);

    // The site holds the second half of the installer back for a moment:
    // meanwhile the page shows the version it downloads and the progress.
    std::string progress_line;
    for (int i = 0; i < 200 && progress_line.empty(); ++i) {
        std::string line = launcher.update_line();
        if (line.find('%') != std::string::npos)
            progress_line = line;
        else
            std::this_thread::sleep_for(25ms);
    }
    EXPECT_NE(progress_line.find("0.2.0"), std::string::npos) << progress_line;
    EXPECT_NE(progress_line.find("%"), std::string::npos) << "no progress was shown";

    EXPECT_EQ(launcher.wait_for_exit(30s), 0) << "the launcher did not hand over and exit 0";

    // The installer runs detached; it got its switches and the launcher's own arguments.
    for (int i = 0; i < 200 && !fs::exists(launcher.record()); ++i)
        std::this_thread::sleep_for(50ms);
    std::vector<std::string> expected { "/P", "/UPDATE", "/R", "/ARGS" };
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    std::string recorded;
    for (auto const& argument : expected)
        recorded += argument + "\n";
    EXPECT_EQ(read_file(launcher.record()), recorded);
    EXPECT_NE(m_site->log().find("200 GET /download/update/good/installer"), std::string::npos);
    EXPECT_EQ(m_site->log().find("windows-setup"), std::string::npos) << "the Windows installer was asked for";
}

TEST_F(SelfUpdate, RefusedInstallersNeverRun)
{
    struct Case {
        char const* update;
        char const* error_start;
    };
    Case const cases[] = {
        { "tampered", "signature verification failed" },
        { "wrong-version", "The update was signed for version 0.1.9 but the update endpoint announced version 0.2.0." },
        { "unsigned", "the signature was made with key " },
        { "missing", "Download request failed with status: 404 Not Found" },
        { "truncated", "error sending request for url (" },
    };
    for (auto const& c : cases) {
        Launcher launcher(m_home / c.update, arguments_for(c.update));
        // The page's own call fails: it shows the plain version line.
        std::string line;
        for (int i = 0; i < 300 && line != "Launcher v0.1.3"; ++i) {
            line = launcher.update_line();
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(line, "Launcher v0.1.3") << c.update;
        // The same call again says why.
        auto outcome = launcher.eval("try { await window.__VALDORA__.invoke('start_update', {}); return 'resolved'; } catch (e) { return String(e); }");
        ASSERT_TRUE(outcome && outcome->is_string()) << c.update;
        EXPECT_TRUE(outcome->get<std::string>().starts_with(c.error_start)) << c.update << ": " << outcome->dump();
        EXPECT_FALSE(launcher.wait_for_exit(100ms).has_value()) << c.update << ": the launcher ended";
        EXPECT_FALSE(fs::exists(launcher.record())) << c.update << ": the installer ran";
        // Nothing was written: verification comes first.
        EXPECT_TRUE(fs::is_empty(launcher.temporary_folder())) << c.update;
    }
}

TEST_F(SelfUpdate, AfterPlayTheUpdateWaitsForTheNextStart)
{
    Launcher launcher(m_home / "later", arguments_for("good"), true);
    ASSERT_TRUE(launcher.wait_for_page());
    auto outcome = launcher.eval("try { return await window.__VALDORA__.invoke('start_update', {}); } catch (e) { return String(e); }");
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, (json { { "status", "later" }, { "version", "0.2.0" } }));
    EXPECT_FALSE(launcher.wait_for_exit(500ms).has_value());
    EXPECT_FALSE(fs::exists(launcher.record()));
    std::string const log = m_site->log();
    EXPECT_NE(log.find("GET /download/update/good/latest.json"), std::string::npos) << log;
    EXPECT_EQ(log.find("/download/update/good/installer"), std::string::npos) << "the installer was downloaded";

    // The running version announced: nothing to do.
    Launcher current(m_home / "current", arguments_for("current"));
    ASSERT_TRUE(current.wait_for_page());
    outcome = current.eval("try { return await window.__VALDORA__.invoke('start_update', {}); } catch (e) { return String(e); }");
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, (json { { "status", "latest" } }));
}

}
