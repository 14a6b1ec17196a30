// The game window comes back as it was left: the real startup (through the
// test driver) in real windows under a window manager, started again with the
// same configuration folder.

#include "game/window_state.h"
#include "launcher_process.h"

#include <random>

namespace desktop {
namespace {

// Closes the game window as a user would, then the launcher's last window
// ends the process and the service writes its file.
int close_all(Probe& probe, std::string const& game)
{
    if (auto launcher = probe.window("^Valdora$", false); !launcher.empty())
        close_window(launcher);
    EXPECT_TRUE(eventually([&] { return probe.window("^Valdora$", false).empty(); }));
    close_window(game);
    auto status = probe.wait(20s);
    EXPECT_TRUE(status.has_value()) << "the launcher did not end after its last window closed";
    return status.value_or(-1);
}

// The launcher window is never in the file, whatever else is.
void expect_only_the_game(Home const& home)
{
    json state = home.state();
    ASSERT_TRUE(state.is_object()) << home.state_text();
    EXPECT_FALSE(state.contains("launcher")) << home.state_text();
    EXPECT_EQ(state.size(), 1u) << home.state_text();
}

class WindowState : public testing::TestWithParam<int> {
protected:
    std::vector<std::pair<std::string, std::string>> environment() const
    {
        return { { "GDK_SCALE", std::to_string(GetParam()) } };
    }
    int scale() const { return GetParam(); }
    GameSite m_site;
    Home m_home;
};

TEST_P(WindowState, MovedAndResizedComesBackInPhysicalPixels)
{
    Geometry left;
    {
        Probe probe(m_home, m_site, environment());
        std::string game = probe.open_game(m_site.game());
        ASSERT_FALSE(game.empty());
        settled_geometry(game);
        wm(game, "-e 0,310,220,1000,700");
        left = settled_geometry(game);
        ASSERT_EQ(close_all(probe, game), 0);
    }
    expect_only_the_game(m_home);
    json record = m_home.state()["game"];
    EXPECT_EQ(record["width"], left.width) << "physical pixels: " << left;
    EXPECT_EQ(record["height"], left.height);
    EXPECT_EQ(record["maximized"], false);
    EXPECT_EQ(record["fullscreen"], false);
    EXPECT_EQ(record["decorated"], true);
    EXPECT_EQ(record["visible"], true);
    EXPECT_LE(record["x"].get<int>(), left.x) << "the frame's left edge, at or left of the inner area";
    EXPECT_LE(record["y"].get<int>(), left.y);

    Probe again(m_home, m_site, environment());
    std::string game = again.open_game(m_site.game());
    EXPECT_EQ(settled_geometry(game), left);
    EXPECT_FALSE(is_maximised(game));
}

TEST_P(WindowState, MaximisedComesBackMaximisedAndUnmaximisesToItsPlace)
{
    Geometry normal;
    {
        Probe probe(m_home, m_site, environment());
        std::string game = probe.open_game(m_site.game());
        settled_geometry(game);
        wm(game, "-e 0,250,160,1100,720");
        normal = settled_geometry(game);
        wm(game, "-b add,maximized_vert,maximized_horz");
        ASSERT_TRUE(eventually([&] { return is_maximised(game); }));
        settled_geometry(game);
        ASSERT_EQ(close_all(probe, game), 0);
    }
    std::string saved = m_home.state_text();
    json record = m_home.state()["game"];
    EXPECT_EQ(record["maximized"], true) << m_home.state_text();
    EXPECT_EQ(record["width"], normal.width) << m_home.state_text();
    EXPECT_EQ(record["height"], normal.height);

    Probe again(m_home, m_site, environment());
    std::string game = again.open_game(m_site.game());
    EXPECT_TRUE(eventually([&] { return is_maximised(game); }));
    Geometry maximised = settled_geometry(game);
    EXPECT_GT(maximised.width, normal.width);
    wm(game, "-b remove,maximized_vert,maximized_horz");
    ASSERT_TRUE(eventually([&] { return !is_maximised(game); }));
    // The toolkit places windows in logical pixels: one of them is the
    // tolerance on the place; the size is exact. Under load the window
    // manager and the toolkit may take turns for a while after the state
    // changed, so the place is waited for rather than the first still moment.
    auto at_its_place = [&](Geometry const& g) {
        return g.width == normal.width && g.height == normal.height && std::abs(g.x - normal.x) <= scale() && std::abs(g.y - normal.y) <= scale();
    };
    Geometry unmaximised = settled_geometry(game);
    eventually([&] { return at_its_place(unmaximised = geometry(game).value_or(Geometry {})); });
    EXPECT_EQ(unmaximised.width, normal.width) << saved;
    EXPECT_EQ(unmaximised.height, normal.height) << saved;
    EXPECT_NEAR(unmaximised.x, normal.x, scale()) << "un-maximising returns to the place before maximising, from\n"
                                                  << saved;
    EXPECT_NEAR(unmaximised.y, normal.y, scale()) << saved;
}

TEST_P(WindowState, FullScreenComesBackInFullScreen)
{
    {
        Probe probe(m_home, m_site, environment());
        std::string game = probe.open_game(m_site.game());
        settled_geometry(game);
        wm(game, "-b add,fullscreen");
        ASSERT_TRUE(eventually([&] { return is_fullscreen(game); }));
        settled_geometry(game);
        ASSERT_EQ(close_all(probe, game), 0);
    }
    EXPECT_EQ(m_home.state()["game"]["fullscreen"], true) << m_home.state_text();

    Probe again(m_home, m_site, environment());
    std::string game = again.open_game(m_site.game());
    EXPECT_TRUE(eventually([&] { return is_fullscreen(game); }));
    EXPECT_EQ(settled_geometry(game), (Geometry { 0, 0, 1920, 1080 }));
}

TEST_P(WindowState, APlaceOutsideEveryMonitorKeepsTheCentreButTheSize)
{
    valdora::game::WindowRecord record;
    record.width = 1000;
    record.height = 640;
    record.x = record.prev_x = 5000;
    record.y = record.prev_y = -3000;
    m_home.write_state(valdora::game::format_window_state({ { "game", record } }));

    Probe probe(m_home, m_site, environment());
    std::string game = probe.open_game(m_site.game(), { { "centred", true }, { "width", 400 }, { "height", 300 } });
    Geometry g = settled_geometry(game);
    EXPECT_EQ(g.width, 1000);
    EXPECT_EQ(g.height, 640);
    // Centred on the 1920x1080 screen, give or take the frame.
    EXPECT_NEAR(g.x + g.width / 2, 960, 20 * scale()) << g;
    EXPECT_NEAR(g.y + g.height / 2, 540, 40 * scale()) << g;
}

TEST_P(WindowState, MinimisingLeavesTheRecordAlone)
{
    Geometry left;
    {
        Probe probe(m_home, m_site, environment());
        std::string game = probe.open_game(m_site.game());
        settled_geometry(game);
        wm(game, "-e 0,400,300,900,640");
        left = settled_geometry(game);
        ASSERT_EQ(close_all(probe, game), 0);
    }
    std::string before = m_home.state_text();
    {
        Probe probe(m_home, m_site, environment());
        std::string game = probe.open_game(m_site.game());
        ASSERT_EQ(settled_geometry(game), left);
        minimise(game);
        ASSERT_TRUE(eventually([&] { return is_minimised(game); }));
        ASSERT_EQ(close_all(probe, game), 0);
    }
    EXPECT_EQ(m_home.state_text(), before);
}

INSTANTIATE_TEST_SUITE_P(Scale, WindowState, testing::Values(1, 2), [](auto const& info) { return "x" + std::to_string(info.param); });

TEST(WindowStateFile, WrittenAtEveryExitWithoutTheLauncher)
{
    GameSite site;
    Home home;
    Probe probe(home, site);
    std::string launcher = probe.launcher();
    ASSERT_FALSE(launcher.empty());
    close_window(launcher);
    ASSERT_EQ(probe.wait(20s), 0);
    EXPECT_EQ(home.state_text(), "{}");
}

// However the process is killed during its save, the file holds the old text
// or the new one, complete, and the next start clears what the killed save
// left behind.
TEST(WindowStateFile, KilledDuringTheSaveLeavesAWholeFile)
{
    GameSite site;
    Home home;
    std::mt19937 random(7);
    std::string previous;
    for (int round = 0; round < 8; ++round) {
        Probe probe(home, site, { { "VALDORA_TEST_SAVE_PAUSE_MS", "25" } });
        std::error_code no_folder;
        for (auto const& entry : std::filesystem::directory_iterator(home.state_file().parent_path(), no_folder))
            EXPECT_EQ(entry.path(), home.state_file()) << "a killed save's temporary file is left after a new start";
        std::string game = probe.open_game(site.game());
        settled_geometry(game);
        wm(game, "-e 0," + std::to_string(100 + 40 * round) + ",100," + std::to_string(800 + 10 * round) + ",620");
        settled_geometry(game);
        close_window(probe.launcher());
        EXPECT_TRUE(eventually([&] { return probe.window("^Valdora$", false).empty(); }));
        close_window(game);
        // The save takes about 14 lines x 25 ms; some kills come after it.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 700));
        probe.kill_hard();
        if (!std::filesystem::exists(home.state_file())) {
            EXPECT_TRUE(previous.empty()) << "round " << round << ": the old file is gone";
            continue;
        }
        std::string text = home.state_text();
        auto table = valdora::game::parse_window_state(text);
        EXPECT_TRUE(text == previous || (table.contains("game") && valdora::game::format_window_state(table) == text))
            << "round " << round << " left:\n"
            << text;
        previous = text;
    }
}
}
}
