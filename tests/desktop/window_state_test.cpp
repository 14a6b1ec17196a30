// The game window comes back as it was left: the real startup (through the
// test driver) in real windows under a window manager, started again with the
// same configuration folder.

#include "game/window_state.h"
#include "harness.h"

#include <array>
#include <random>

namespace desktop {
namespace {

// Closes the game window as a user would, then the launcher's last window
// ends the process and the service writes its file.
int close_all(Launcher& probe, WindowId const& game)
{
    if (auto launcher = probe.window("Valdora", 0s); !launcher.empty())
        display().close(launcher);
    EXPECT_TRUE(eventually([&] { return probe.window("Valdora", 0s).empty(); }));
    display().close(game);
    auto status = probe.wait_exit(20s);
    EXPECT_TRUE(status.has_value()) << "the launcher did not end after its last window closed";
    return status.value_or(-1);
}

// Waits until the program has taken in the game window's geometry as the
// display shows it (its size in the toolkit's pixels, `scale` physical ones
// each): the next change is then a change of its own, not merged with this
// one into one report.
void taken_in(Launcher& probe, Geometry const& shown, int scale = 1)
{
    json const size = json::array({ shown.width / scale, shown.height / scale });
    EXPECT_TRUE(probe.wait_for_window("game", [&](json const& state) { return state.is_object() && state["size"] == size; }))
        << "the program did not see " << shown;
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
    Launcher::Options options() const
    {
        return { .server = m_site.origin(), .environment = { { "GDK_SCALE", std::to_string(GetParam()) } } };
    }
    int scale() const { return GetParam(); }
    LoopbackSite m_site;
    Home m_home;
};

TEST_P(WindowState, MovedAndResizedComesBackInPhysicalPixels)
{
    Geometry left;
    {
        Launcher probe(m_home, options());
        WindowId game = probe.open_game(m_site.game());
        ASSERT_FALSE(game.empty());
        display().settled_geometry(game);
        display().move_resize(game, 310, 220, 1000, 700);
        left = display().settled_geometry(game);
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

    Launcher again(m_home, options());
    WindowId game = again.open_game(m_site.game());
    EXPECT_EQ(display().settled_geometry(game), left);
    EXPECT_FALSE(display().is_maximised(game));
}

TEST_P(WindowState, MaximisedComesBackMaximisedAndUnmaximisesToItsPlace)
{
    Geometry normal;
    {
        Launcher probe(m_home, options());
        WindowId game = probe.open_game(m_site.game());
        display().settled_geometry(game);
        display().move_resize(game, 250, 160, 1100, 720);
        normal = display().settled_geometry(game);
        taken_in(probe, normal, scale());
        display().set_maximised(game, true);
        ASSERT_TRUE(eventually([&] { return display().is_maximised(game); }));
        display().settled_geometry(game);
        ASSERT_EQ(close_all(probe, game), 0);
    }
    std::string saved = m_home.state_text();
    json record = m_home.state()["game"];
    EXPECT_EQ(record["maximized"], true) << m_home.state_text();
    EXPECT_EQ(record["width"], normal.width) << m_home.state_text();
    EXPECT_EQ(record["height"], normal.height);

    Launcher again(m_home, options());
    WindowId game = again.open_game(m_site.game());
    EXPECT_TRUE(eventually([&] { return display().is_maximised(game); }));
    Geometry maximised = display().settled_geometry(game);
    EXPECT_GT(maximised.width, normal.width);
    display().set_maximised(game, false);
    ASSERT_TRUE(eventually([&] { return !display().is_maximised(game); }));
    // The toolkit places windows in logical pixels: one of them is the
    // tolerance on the place; the size is exact. Under load the window
    // manager and the toolkit may take turns for a while after the state
    // changed, so the place is waited for rather than the first still moment.
    auto at_its_place = [&](Geometry const& g) {
        return g.width == normal.width && g.height == normal.height && std::abs(g.x - normal.x) <= scale() && std::abs(g.y - normal.y) <= scale();
    };
    Geometry unmaximised = display().settled_geometry(game);
    eventually([&] { return at_its_place(unmaximised = display().geometry(game).value_or(Geometry {})); });
    EXPECT_EQ(unmaximised.width, normal.width) << saved;
    EXPECT_EQ(unmaximised.height, normal.height) << saved;
    EXPECT_NEAR(unmaximised.x, normal.x, scale()) << "un-maximising returns to the place before maximising, from\n"
                                                  << saved;
    EXPECT_NEAR(unmaximised.y, normal.y, scale()) << saved;
}

TEST_P(WindowState, FullScreenComesBackInFullScreen)
{
    {
        Launcher probe(m_home, options());
        WindowId game = probe.open_game(m_site.game());
        display().settled_geometry(game);
        display().set_fullscreen(game, true);
        ASSERT_TRUE(eventually([&] { return display().is_fullscreen(game); }));
        display().settled_geometry(game);
        ASSERT_EQ(close_all(probe, game), 0);
    }
    EXPECT_EQ(m_home.state()["game"]["fullscreen"], true) << m_home.state_text();

    Launcher again(m_home, options());
    WindowId game = again.open_game(m_site.game());
    EXPECT_TRUE(eventually([&] { return display().is_fullscreen(game); }));
    EXPECT_EQ(display().settled_geometry(game), (Geometry { 0, 0, 1920, 1080 }));
}

TEST_P(WindowState, APlaceOutsideEveryMonitorKeepsTheCentreButTheSize)
{
    valdora::game::WindowRecord record;
    record.width = 1000;
    record.height = 640;
    record.x = record.prev_x = 5000;
    record.y = record.prev_y = -3000;
    m_home.write_state(valdora::game::format_window_state({ { "game", record } }));

    Launcher probe(m_home, options());
    WindowId game = probe.open_game(m_site.game(), { { "centred", true }, { "width", 400 }, { "height", 300 } });
    Geometry g = display().settled_geometry(game);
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
        Launcher probe(m_home, options());
        WindowId game = probe.open_game(m_site.game());
        display().settled_geometry(game);
        display().move_resize(game, 400, 300, 900, 640);
        left = display().settled_geometry(game);
        ASSERT_EQ(close_all(probe, game), 0);
    }
    std::string before = m_home.state_text();
    {
        Launcher probe(m_home, options());
        WindowId game = probe.open_game(m_site.game());
        ASSERT_EQ(display().settled_geometry(game), left);
        display().minimise(game);
        ASSERT_TRUE(eventually([&] { return display().is_minimised(game); }));
        ASSERT_EQ(close_all(probe, game), 0);
    }
    EXPECT_EQ(m_home.state_text(), before);
}

INSTANTIATE_TEST_SUITE_P(Scale, WindowState, testing::Values(1, 2), [](auto const& scale) { return "x" + std::to_string(scale.param); });

// Where the compositor keeps windows' places to itself (Wayland), the size and
// the modes come back, and the place a file holds from X11 is kept for the
// next start there. Under sway a window that may be resized is tiled (GTK is
// told it is maximised), and floating it is un-maximising it.
TEST(WindowStateWithoutPlaces, SizeMaximisedAndFullScreenComeBackAndTheX11PlaceStays)
{
    if (display().positions_known())
        GTEST_SKIP() << "for a display server that does not tell windows' places; X11 has the tests above";
    LoopbackSite site;
    Home home;
    valdora::game::WindowRecord from_x11;
    from_x11.width = 1000;
    from_x11.height = 700;
    from_x11.x = 310;
    from_x11.y = 220;
    from_x11.prev_x = 300;
    from_x11.prev_y = 200;
    home.write_state(valdora::game::format_window_state({ { "game", from_x11 } }));
    auto expect_the_x11_place = [&] {
        json record = home.state()["game"];
        EXPECT_EQ((std::array { record["x"], record["y"], record["prev_x"], record["prev_y"] }), (std::array<json, 4> { 310, 220, 300, 200 }))
            << home.state_text();
    };

    Geometry resized;
    {
        Launcher probe(home, { .server = site.origin() });
        WindowId game = probe.open_game(site.game());
        ASSERT_FALSE(game.empty());
        EXPECT_TRUE(eventually([&] { return display().is_maximised(game); }));
        display().set_maximised(game, false);
        ASSERT_TRUE(eventually([&] { return !display().is_maximised(game); }));
        Geometry floating = display().settled_geometry(game);
        EXPECT_EQ(floating.width, 1000) << "floating, at its remembered size";
        EXPECT_EQ(floating.height, 700);
        display().move_resize(game, 200, 150, 900, 640);
        resized = display().settled_geometry(game);
        taken_in(probe, resized);
        display().set_fullscreen(game, true);
        ASSERT_TRUE(eventually([&] { return display().is_fullscreen(game); }));
        display().settled_geometry(game);
        ASSERT_EQ(close_all(probe, game), 0);
    }
    json record = home.state()["game"];
    EXPECT_EQ(record["fullscreen"], true) << home.state_text();
    EXPECT_EQ(record["maximized"], false) << home.state_text();
    EXPECT_EQ(record["width"], resized.width) << home.state_text();
    EXPECT_EQ(record["height"], resized.height) << home.state_text();
    expect_the_x11_place();

    {
        Launcher again(home, { .server = site.origin() });
        WindowId game = again.open_game(site.game());
        EXPECT_TRUE(eventually([&] { return display().is_fullscreen(game); }));
        EXPECT_EQ(display().settled_geometry(game), (Geometry { 0, 0, 1920, 1080 }));
        display().set_fullscreen(game, false);
        ASSERT_TRUE(eventually([&] { return !display().is_fullscreen(game); }));
        EXPECT_TRUE(eventually([&] { return display().is_maximised(game); }));
        display().settled_geometry(game);
        ASSERT_EQ(close_all(again, game), 0);
    }
    record = home.state()["game"];
    EXPECT_EQ(record["fullscreen"], false) << home.state_text();
    EXPECT_EQ(record["maximized"], true) << home.state_text();
    EXPECT_EQ(record["width"], resized.width) << "the size of the window in its normal state stays: " << home.state_text();
    expect_the_x11_place();

    Launcher last(home, { .server = site.origin() });
    WindowId game = last.open_game(site.game());
    EXPECT_TRUE(eventually([&] { return display().is_maximised(game); }));
    EXPECT_FALSE(display().is_fullscreen(game));
}

TEST(WindowStateFile, WrittenAtEveryExitWithoutTheLauncher)
{
    LoopbackSite site;
    Home home;
    Launcher probe(home, { .server = site.origin() });
    WindowId launcher = probe.window();
    ASSERT_FALSE(launcher.empty());
    display().close(launcher);
    ASSERT_EQ(probe.wait_exit(20s), 0);
    EXPECT_EQ(home.state_text(), "{}");
}

// However the process is killed during its save, the file holds the old text
// or the new one, complete, and the next start clears what the killed save
// left behind.
TEST(WindowStateFile, KilledDuringTheSaveLeavesAWholeFile)
{
    LoopbackSite site;
    Home home;
    std::mt19937 random(7);
    std::string previous;
    for (int round = 0; round < 8; ++round) {
        Launcher probe(home, { .server = site.origin(), .environment = { { "VALDORA_PROBE_SAVE_PAUSE_MS", "25" } } });
        std::error_code no_folder;
        for (auto const& entry : std::filesystem::directory_iterator(home.state_file().parent_path(), no_folder))
            EXPECT_EQ(entry.path(), home.state_file()) << "a killed save's temporary file is left after a new start";
        WindowId game = probe.open_game(site.game());
        display().settled_geometry(game);
        display().move_resize(game, 100 + 40 * round, 100, 800 + 10 * round, 620);
        display().settled_geometry(game);
        display().close(probe.window());
        EXPECT_TRUE(eventually([&] { return probe.window("Valdora", 0s).empty(); }));
        display().close(game);
        // The save writes about 14 lines, 25 ms apart, into a temporary file
        // beside the state file. The kill comes at once, when that file holds
        // some bytes, or after the process has ended by itself.
        auto partial_bytes = [&]() -> std::uintmax_t {
            std::error_code gone;
            for (auto const& entry : std::filesystem::directory_iterator(home.state_file().parent_path(), gone)) {
                if (entry.path() != home.state_file())
                    return entry.file_size(gone);
            }
            return 0;
        };
        switch (random() % 4) {
        case 1:
        case 2: {
            std::uintmax_t bytes = 1 + random() % 300;
            eventually([&] { return partial_bytes() >= bytes || !probe.running(); }, 20s, 5ms);
            break;
        }
        case 3:
            probe.wait_exit(20s);
            break;
        default: // at once
            break;
        }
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
