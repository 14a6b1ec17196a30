// Only one launcher runs: later starts hand over to the running one, which
// brings its game window, else its launcher window, forward.

#include "launcher_process.h"

#include <algorithm>

#include <sys/socket.h>
#include <sys/un.h>

namespace desktop {
namespace {

std::filesystem::path socket_path(Home const& home)
{
    return home.runtime() / (std::string(VALDORA_APPLICATION_IDENTIFIER) + "-siw");
}

// A second start of the real program: hands over, ends with 0, opens nothing.
void expect_hand_over(Home const& home)
{
    Process second(home, VALDORA, {});
    auto status = second.wait(15s);
    ASSERT_TRUE(status.has_value()) << "the second start is still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_EQ(run("xdotool search --pid " + std::to_string(second.pid()) + " 2>/dev/null"), "") << "the second start made a window";
}

// Connects to the running launcher's socket as it stands.
int connect_to(std::filesystem::path const& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class SingleInstance : public testing::Test {
protected:
    GameSite m_site;
    Home m_home;
};

TEST_F(SingleInstance, ASecondStartBringsTheMinimisedGameWindowBack)
{
    Probe probe(m_home, m_site);
    std::string launcher = probe.launcher();
    std::string game = probe.open_game(m_site.game());
    ASSERT_FALSE(game.empty());
    settled_geometry(game);
    minimise(game);
    ASSERT_TRUE(eventually([&] { return is_minimised(game); }));

    expect_hand_over(m_home);
    EXPECT_TRUE(eventually([&] { return !is_minimised(game) && active_window() == game; }))
        << "active " << active_window() << ", game " << game << ", launcher " << launcher;
    EXPECT_TRUE(probe.running());
}

TEST_F(SingleInstance, TheLauncherWindowComesBackWhenThereIsNoGameWindow)
{
    Probe probe(m_home, m_site);
    std::string launcher = probe.launcher();
    ASSERT_FALSE(launcher.empty());
    settled_geometry(launcher);
    minimise(launcher);
    ASSERT_TRUE(eventually([&] { return is_minimised(launcher); }));

    expect_hand_over(m_home);
    EXPECT_TRUE(eventually([&] { return !is_minimised(launcher) && active_window() == launcher; }));
}

TEST_F(SingleInstance, TenStartsAtOnceLeaveOnePrimary)
{
    std::vector<std::unique_ptr<Process>> starts;
    for (int i = 0; i < 10; ++i)
        starts.push_back(std::make_unique<Process>(m_home, VALDORA, std::vector<std::string> { "--server=" + m_site.origin() }));
    // Later starts wait for the first one's loop to take their hand-over, which
    // under load can take a while: wait for the outcome, not for a fixed time.
    auto running = [&] {
        return std::count_if(starts.begin(), starts.end(), [](auto& start) { return start->running(); });
    };
    EXPECT_TRUE(eventually([&] { return running() == 1; }, 60s)) << running() << " still running";
    for (auto& start : starts) {
        if (start->running())
            continue;
        auto status = start->wait(0ms);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    }
    std::string windows;
    EXPECT_TRUE(eventually([&] {
        windows = run("xdotool search --onlyvisible --name '^Valdora$' 2>/dev/null | wc -l");
        return windows == "1\n";
    },
        20s)) << windows;
}

TEST_F(SingleInstance, AfterTheFirstIsKilledTheNextStartIsTheFirst)
{
    auto first = std::make_unique<Process>(m_home, VALDORA, std::vector<std::string> { "--server=" + m_site.origin() });
    ASSERT_NE(find_window(first->pid(), "^Valdora$", 20s), "");
    expect_hand_over(m_home);
    first->kill_hard();
    ASSERT_TRUE(std::filesystem::exists(socket_path(m_home))) << "a killed launcher leaves its socket";

    Process next(m_home, VALDORA, { "--server=" + m_site.origin() });
    EXPECT_NE(find_window(next.pid(), "^Valdora$", 20s), "");
    EXPECT_TRUE(next.running());
    expect_hand_over(m_home);
    EXPECT_TRUE(next.running());
}

// A launcher that starts itself again (as after an update) first gives up its
// lock and socket, so the new process becomes the running one.
TEST_F(SingleInstance, ARestartedLauncherIsTheFirstAgain)
{
    Probe probe(m_home, m_site);
    ASSERT_FALSE(probe.launcher().empty());
    probe.send({ { "op", "restart" } });
    auto status = probe.wait(20s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // The new process writes to the same output.
    ASSERT_TRUE(probe.wait_ready()) << "the restarted launcher did not start";
    std::string window;
    ASSERT_TRUE(eventually([&] {
        window = run("xdotool search --onlyvisible --name '^Valdora$' 2>/dev/null | head -n1");
        return !window.empty();
    },
        20s));
    pid_t restarted = std::stoi(run("xdotool getwindowpid " + window));
    EXPECT_NE(restarted, probe.pid());
    expect_hand_over(m_home);
    kill(restarted, SIGKILL);
}

// A process of another user that reaches the socket is not listened to.
TEST_F(SingleInstance, APeerOfAnotherUserIsRefused)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to run a client as nobody";
    Probe probe(m_home, m_site);
    std::string game = probe.open_game(m_site.game());
    settled_geometry(game);
    minimise(game);
    ASSERT_TRUE(eventually([&] { return is_minimised(game); }));

    // Open the way to the socket, as a careless setup might.
    chmod(m_home.path().c_str(), 0755);
    chmod(m_home.runtime().c_str(), 0755);
    chmod(socket_path(m_home).c_str(), 0777);
    auto hand_over_as = [&](uid_t user) {
        pid_t child = fork();
        if (child == 0) {
            if (setgid(user) != 0 || setuid(user) != 0)
                _exit(3);
            int fd = connect_to(socket_path(m_home));
            if (fd < 0)
                _exit(2);
            std::string payload = std::string("/") + '\0' + "valdora";
            (void)!write(fd, payload.data(), payload.size());
            shutdown(fd, SHUT_WR);
            char byte;
            (void)!read(fd, &byte, 1); // returns once the launcher closes
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(hand_over_as(65534), 0) << "nobody reached the socket";
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(is_minimised(game)) << "a stranger brought the window forward";

    EXPECT_EQ(hand_over_as(getuid()), 0);
    EXPECT_TRUE(eventually([&] { return !is_minimised(game); })) << "the user's own client is heard";
}

TEST_F(SingleInstance, ASilentClientDoesNotStopTheLauncherFromAnswering)
{
    Probe probe(m_home, m_site);
    std::string game = probe.open_game(m_site.game());
    settled_geometry(game);
    int silent = connect_to(socket_path(m_home));
    ASSERT_GE(silent, 0);
    minimise(game);
    ASSERT_TRUE(eventually([&] { return is_minimised(game); }));

    auto answer = probe.request({ { "op", "eval" }, { "label", "game" }, { "script", "return 6 * 7;" } });
    EXPECT_EQ(answer.value("value", json()), 42) << "the event loop is not held";
    expect_hand_over(m_home);
    EXPECT_TRUE(eventually([&] { return !is_minimised(game) && active_window() == game; }));
    close(silent);
}

}
}
