// Only one launcher runs: later starts hand over to the running one, which
// brings its game window, else its launcher window, forward.

#include "harness.h"

#include <algorithm>

#include <sys/socket.h>
#include <sys/un.h>

namespace desktop {
namespace {

std::filesystem::path socket_path(Home const& home)
{
    return home.runtime() / (std::string(valdora::config::application_identifier) + "-siw");
}

Launcher::Options const valdora_itself { .program = Launcher::Program::Valdora };

// A second start of the real program: hands over, ends with 0, opens nothing.
void expect_hand_over(Home const& home, Launcher::Options const& options = valdora_itself)
{
    Launcher second(home, options);
    auto status = second.wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "the second start is still running";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(display().windows({ .pid = second.pid(), .shown_only = false }).empty()) << "the second start made a window";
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
    LoopbackSite m_site;
    Home m_home;
};

TEST_F(SingleInstance, ASecondStartBringsTheMinimisedGameWindowBack)
{
    Launcher probe(m_home, { .server = m_site.origin() });
    WindowId launcher = probe.window();
    WindowId game = probe.open_game(m_site.game());
    ASSERT_FALSE(game.empty());
    display().settled_geometry(game);
    display().minimise(game);
    ASSERT_TRUE(eventually([&] { return display().is_minimised(game); }));

    expect_hand_over(m_home);
    EXPECT_TRUE(eventually([&] { return !display().is_minimised(game) && display().active_window() == game; }))
        << "active " << display().active_window() << ", game " << game << ", launcher " << launcher;
    EXPECT_TRUE(probe.running());
}

// A desktop gives a program it starts an activation token; a second start
// hands it over, and the running launcher brings its game window forward
// with it. (A Wayland compositor raises a window for a valid token only.)
TEST_F(SingleInstance, ASecondStartBringsTheGameWindowForwardWithItsToken)
{
    Launcher probe(m_home, { .server = m_site.origin() });
    WindowId launcher = probe.window();
    WindowId game = probe.open_game(m_site.game());
    ASSERT_FALSE(game.empty());
    display().settled_geometry(game);
    display().activate(launcher);
    ASSERT_TRUE(eventually([&] { return display().active_window() == launcher; })) << "the launcher window did not take the focus";

    auto [variable, token] = display().activation_token();
    Launcher::Options second = valdora_itself;
    if (!variable.empty()) {
        ASSERT_FALSE(token.empty()) << "no activation token from the compositor";
        second.environment.emplace_back(variable, token);
    }
    expect_hand_over(m_home, second);
    EXPECT_TRUE(eventually([&] { return display().active_window() == game; }))
        << "active " << display().active_window() << ", game " << game << ", launcher " << launcher;
    EXPECT_TRUE(probe.running());
}

TEST_F(SingleInstance, TheLauncherWindowComesBackWhenThereIsNoGameWindow)
{
    Launcher probe(m_home, { .server = m_site.origin() });
    WindowId launcher = probe.window();
    ASSERT_FALSE(launcher.empty());
    display().settled_geometry(launcher);
    display().minimise(launcher);
    ASSERT_TRUE(eventually([&] { return display().is_minimised(launcher); }));

    expect_hand_over(m_home);
    EXPECT_TRUE(eventually([&] { return !display().is_minimised(launcher) && display().active_window() == launcher; }));
}

TEST_F(SingleInstance, TenStartsAtOnceLeaveOnePrimary)
{
    std::vector<std::unique_ptr<Launcher>> starts;
    for (int i = 0; i < 10; ++i)
        starts.push_back(std::make_unique<Launcher>(m_home, Launcher::Options { .program = Launcher::Program::Valdora, .server = m_site.origin() }));
    // Later starts wait for the first one's loop to take their hand-over, which
    // under load can take a while: wait for the outcome, not for a fixed time.
    auto running = [&] {
        return std::count_if(starts.begin(), starts.end(), [](auto& start) { return start->running(); });
    };
    EXPECT_TRUE(eventually([&] { return running() == 1; }, 60s)) << running() << " still running";
    for (auto& start : starts) {
        if (start->running())
            continue;
        EXPECT_EQ(start->wait_exit(0ms), 0);
    }
    size_t windows = 0;
    EXPECT_TRUE(eventually([&] {
        windows = display().windows({ .title = "^Valdora$" }).size();
        return windows == 1;
    },
        20s)) << windows;
}

TEST_F(SingleInstance, AfterTheFirstIsKilledTheNextStartIsTheFirst)
{
    auto first = std::make_unique<Launcher>(m_home, Launcher::Options { .program = Launcher::Program::Valdora, .server = m_site.origin() });
    ASSERT_NE(first->window(), "");
    expect_hand_over(m_home);
    first->kill_hard();
    ASSERT_TRUE(std::filesystem::exists(socket_path(m_home))) << "a killed launcher leaves its socket";

    Launcher next(m_home, { .program = Launcher::Program::Valdora, .server = m_site.origin() });
    EXPECT_NE(next.window(), "");
    EXPECT_TRUE(next.running());
    expect_hand_over(m_home);
    EXPECT_TRUE(next.running());
}

// A launcher that starts itself again (as after an update) first gives up its
// lock and socket, so the new process becomes the running one.
TEST_F(SingleInstance, ARestartedLauncherIsTheFirstAgain)
{
    Launcher probe(m_home, { .server = m_site.origin() });
    ASSERT_FALSE(probe.window().empty());
    probe.send({ { "op", "restart" } });
    ASSERT_EQ(probe.wait_exit(20s), 0);
    // The new process writes to the same output, and is of the same process
    // group: the harness ends it with the first one.
    ASSERT_TRUE(probe.wait_ready()) << "the restarted launcher did not start";
    WindowId window = display().find({ .title = "^Valdora$" });
    ASSERT_FALSE(window.empty());
    pid_t restarted = display().owner(window);
    EXPECT_NE(restarted, probe.pid());
    expect_hand_over(m_home);
}

// A process of another user that reaches the socket is not listened to.
TEST_F(SingleInstance, APeerOfAnotherUserIsRefused)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to run a client as nobody";
    Launcher probe(m_home, { .server = m_site.origin() });
    WindowId game = probe.open_game(m_site.game());
    display().settled_geometry(game);
    display().minimise(game);
    ASSERT_TRUE(eventually([&] { return display().is_minimised(game); }));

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
    // Nothing later can show that the stranger had its chance: watched for a while.
    EXPECT_TRUE(throughout([&] { return display().is_minimised(game); }, 1500ms)) << "a stranger brought the window forward";

    EXPECT_EQ(hand_over_as(getuid()), 0);
    EXPECT_TRUE(eventually([&] { return !display().is_minimised(game); })) << "the user's own client is heard";
}

TEST_F(SingleInstance, ASilentClientDoesNotStopTheLauncherFromAnswering)
{
    Launcher probe(m_home, { .server = m_site.origin() });
    WindowId game = probe.open_game(m_site.game());
    display().settled_geometry(game);
    int silent = connect_to(socket_path(m_home));
    ASSERT_GE(silent, 0);
    display().minimise(game);
    ASSERT_TRUE(eventually([&] { return display().is_minimised(game); }));

    EXPECT_EQ(probe.eval("game", "return 6 * 7;"), 42) << "the event loop is not held";
    expect_hand_over(m_home);
    EXPECT_TRUE(eventually([&] { return !display().is_minimised(game) && display().active_window() == game; }));
    close(silent);
}

}
}
