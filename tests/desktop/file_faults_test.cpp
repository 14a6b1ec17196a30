// The launcher when its folders work against it: a configuration folder that
// is read-only or is a file, a state file that is a folder, a link or locked,
// a runtime folder that is missing or another user's. Each time the launcher
// starts and ends normally, no state file is lost or torn, nothing is written
// through a link, and no temporary file is left.

#include "game/window_state.h"
#include "harness.h"

#include <sys/file.h>

#include <functional>
#include <set>

namespace desktop {
namespace {

namespace fs = std::filesystem;

std::string const identifier(valdora::config::application_identifier);

// A remembered game window, away from where a new one would open.
valdora::game::WindowRecord const remembered { 1000, 640, 300, 200, 300, 200, false, true, true, false };
std::string const remembered_text = valdora::game::format_window_state({ { "game", remembered } });

using valdora::test_support::names_in;

// The test driver, started through `wrapper` when one is given: a program that
// prepares the process and then runs the rest of its command line in its
// place (same process, so the windows are still the driver's).
class FaultLauncher : public Launcher {
public:
    FaultLauncher(Home const& home, LoopbackSite const& site, std::vector<std::string> wrapper = {}, Environment environment = {})
        : Launcher(home, { .server = site.origin(), .environment = std::move(environment), .wrapper = std::move(wrapper) })
    {
    }

    // Opens the window labelled "game" (title "probe"), as play does.
    WindowId open_game(std::string const& address) { return Launcher::open_game(address, { { "centred", true } }); }

    // Closes the launcher window, then the game window: the last window
    // closed ends the process normally, and the state is saved.
    std::optional<int> close_all(WindowId const& game)
    {
        if (auto launcher = window("Valdora", 0s); !launcher.empty())
            display().close(launcher);
        EXPECT_TRUE(eventually([&] { return window("Valdora", 0s).empty(); }));
        if (!game.empty())
            display().close(game);
        return wait_exit(20s);
    }
};

bool ended_normally(std::optional<int> exit_code)
{
    return exit_code == 0;
}

class FileFaults : public testing::Test {
protected:
    fs::path config_folder() const { return m_home.state_file().parent_path(); }

    LoopbackSite m_site;
    Home m_home;
};

// A configuration folder that cannot be written (a read-only mount; root
// ignores permission bits): the game window comes back from the file, and at
// the end the file is as it was, with nothing beside it.
TEST_F(FileFaults, AReadOnlyConfigurationFolderKeepsItsFile)
{
    m_home.write_state(remembered_text);
    // A private mount namespace (and user namespace) in which the folder is
    // bound onto itself read-only; the driver then runs in the shell's place.
    std::string const read_only = "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"";
    if (run("unshare -rm true 2>&1; echo $?") != "0\n")
        GTEST_SKIP() << "no private mount namespace here (unshare -rm refused)";
    FaultLauncher launcher(m_home, m_site, { "/usr/bin/unshare", "-rm", "sh", "-c", read_only, "sh", config_folder().string() });
    WindowId game = launcher.open_game(m_site.game());
    ASSERT_FALSE(game.empty());
    Geometry restored = display().settled_geometry(game);
    EXPECT_EQ(restored.width, 1000);
    EXPECT_EQ(restored.height, 640);
    display().move_resize(game, 500, 300, 900, 600);
    display().settled_geometry(game);
    EXPECT_TRUE(ended_normally(launcher.close_all(game)));

    EXPECT_EQ(m_home.state_text(), remembered_text);
    EXPECT_EQ(names_in(config_folder()), (std::set<std::string> { "window-state.json" }));
}

// The configuration folder's name taken by a file: Play opens the game window
// maximised, as when nothing is remembered, and the file is left alone.
TEST_F(FileFaults, AConfigurationFolderThatIsAFileIsLeftAlone)
{
    fs::create_directories(config_folder().parent_path());
    std::ofstream(config_folder()) << "not a folder";
    FaultLauncher launcher(m_home, m_site, {}, { { "VALDORA_PROBE_REAL_BODIES", "1" } });
    std::string const page_ready = "return location.href === 'valdora://localhost/index.html' && document.readyState === 'complete' && !!window.__VALDORA__;";
    ASSERT_TRUE(eventually([&] { return launcher.request({ { "op", "eval" }, { "label", "launcher" }, { "script", page_ready } }).value("value", json()) == true; }, 20s));
    // The call is made after the answer: play closes the window that makes it.
    launcher.request({ { "op", "eval" }, { "label", "launcher" }, { "script", "setTimeout(() => window.__VALDORA__.invoke('play', { fullscreen: false }), 0); return true;" } });
    json game;
    ASSERT_TRUE(eventually([&] {
        game = launcher.request({ { "op", "window" }, { "label", "game" } }).value("value", json());
        return game.is_object() && game.value("maximised", false);
    },
        20s))
        << game.dump();
    ASSERT_TRUE(eventually([&] { return launcher.request({ { "op", "window" }, { "label", "launcher" } }).value("value", json(0)).is_null(); }));
    display().close(launcher.window()); // the game window
    EXPECT_TRUE(ended_normally(launcher.wait_exit(20s)));

    EXPECT_EQ(read_file(config_folder()), "not a folder");
    EXPECT_EQ(names_in(config_folder().parent_path()), (std::set<std::string> { identifier, "mimeapps.list" })) << "(mimeapps.list: the test's default handler)";
}

// What stands at the state file's name: the launcher reads only a regular
// file (through a link too), and replaces the name itself or leaves it; what
// a link points to is never written.
TEST_F(FileFaults, SomethingElseInTheStateFilesPlace)
{
    fs::path const elsewhere = m_home.path() / "elsewhere.json";
    struct Case {
        char const* what;
        std::function<void()> make;
        bool restored; // the game window opens at the remembered size
        bool replaced; // the file is this run's state afterwards
    };
    Case const cases[] {
        { "a folder", [&] { fs::create_directories(m_home.state_file()); std::ofstream(m_home.state_file() / "kept") << "kept"; }, false, false },
        { "a link to a file elsewhere", [&] {
             std::ofstream(elsewhere) << remembered_text;
             fs::create_symlink(elsewhere, m_home.state_file());
         },
            true, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(config_folder());
        fs::remove(elsewhere);
        fs::create_directories(config_folder());
        c.make();
        std::string const elsewhere_before = read_file(elsewhere);

        FaultLauncher launcher(m_home, m_site);
        WindowId game = launcher.open_game(m_site.game());
        ASSERT_FALSE(game.empty());
        Geometry opened = display().settled_geometry(game);
        EXPECT_EQ(opened.width == 1000 && opened.height == 640, c.restored) << opened;
        display().move_resize(game, 420, 240, 960, 620);
        Geometry left = display().settled_geometry(game);
        EXPECT_TRUE(ended_normally(launcher.close_all(game)));

        EXPECT_EQ(read_file(elsewhere), elsewhere_before) << "written through the link";
        EXPECT_EQ(names_in(config_folder()), (std::set<std::string> { "window-state.json" })) << "a temporary file is left";
        if (c.replaced) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m_home.state_file())));
            EXPECT_EQ(m_home.state()["game"]["width"], left.width) << m_home.state_text();
        } else {
            EXPECT_EQ(read_file(m_home.state_file() / "kept"), "kept");
        }
    }
}

// Another process holds a write lock on the state file: the launcher neither
// reads it nor replaces it while the lock is held. Once the lock is gone by
// the end of the run, what the file remembers of windows this run did not
// open is kept.
TEST_F(FileFaults, ALockedStateFileIsLeftToItsWriter)
{
    m_home.write_state(remembered_text);
    {
        int holder = open(m_home.state_file().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        FaultLauncher launcher(m_home, m_site);
        WindowId game = launcher.open_game(m_site.game());
        ASSERT_FALSE(game.empty());
        Geometry opened = display().settled_geometry(game);
        EXPECT_FALSE(opened.width == 1000 && opened.height == 640) << "restored from a file being written: " << opened;
        EXPECT_TRUE(ended_normally(launcher.close_all(game)));
        close(holder);
    }
    EXPECT_EQ(m_home.state_text(), remembered_text);
    EXPECT_EQ(names_in(config_folder()), (std::set<std::string> { "window-state.json" }));

    {
        int holder = open(m_home.state_file().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        FaultLauncher launcher(m_home, m_site);
        ASSERT_FALSE(launcher.window().empty()) << "no launcher window";
        close(holder);
        EXPECT_TRUE(ended_normally(launcher.close_all({})));
    }
    EXPECT_EQ(m_home.state_text(), remembered_text) << "the game window's record was lost";
}

// Without a usable runtime folder (the variable missing, or naming a folder of
// another user) the guard lives in a private folder of the temporary folder:
// the launcher starts, and a second start hands over to it. Nothing is written
// into the other user's folder.
TEST_F(FileFaults, WithoutAUsableRuntimeFolderTheGuardStillHolds)
{
    fs::path const temporary = m_home.path() / "tmp";
    fs::create_directories(temporary);
    fs::path others = m_home.path() / "others";
    fs::create_directories(others);
    if (getuid() == 0)
        ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
    else
        others = "/"; // root's
    fs::path const guard = temporary / (identifier + "-" + std::to_string(getuid()));

    struct Case {
        char const* what;
        std::vector<std::string> wrapper;
        Environment environment;
    };
    Case const cases[] {
        { "variable missing", { "/usr/bin/env", "-u", "XDG_RUNTIME_DIR" }, { { "TMPDIR", temporary.string() } } },
        { "folder missing", {}, { { "TMPDIR", temporary.string() }, { "XDG_RUNTIME_DIR", (m_home.path() / "gone").string() } } },
        { "another user's folder", {}, { { "TMPDIR", temporary.string() }, { "XDG_RUNTIME_DIR", others.string() } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(guard);
        FaultLauncher first(m_home, m_site, c.wrapper, c.environment);
        ASSERT_NE(first.window(), "");
        EXPECT_TRUE(fs::exists(guard / (identifier + "-siw"))) << "no socket in " << guard;

        Launcher second(m_home, { .program = Launcher::Program::Valdora, .environment = c.environment, .wrapper = c.wrapper });
        EXPECT_TRUE(ended_normally(second.wait_exit(15s))) << "the second start did not hand over";
        EXPECT_TRUE(first.running());
        EXPECT_TRUE(ended_normally(first.close_all({})));
    }
    for (auto const& name : names_in(others))
        EXPECT_FALSE(name.starts_with(identifier)) << "written into another user's folder: " << name;
    EXPECT_FALSE(fs::exists(m_home.path() / "gone"));
}

}
}
