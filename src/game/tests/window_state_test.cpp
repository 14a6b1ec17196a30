/*
 * Checks how a window's size, place and modes are remembered, from the first reading to the next
 * start. A reading becomes a record through first_record, later moves and resizes change it, the
 * table of records is formatted and saved as JSON, and what is read back goes through
 * restore_plan, which decides size, place and modes. The file tests cover exact text, damaged
 * input, leftover temporary files and a process killed while saving. The placement tests use plain
 * values and need no display. Tests that touch the disk share a fixture whose folder is named
 * after the process id and emptied before and after each test.
 */
#include "game/window_state.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace valdora::game {
namespace {

using namespace std::chrono_literals;

// The exact bytes a save must produce: two-space indentation, members in this order and no line
// break at the end. It describes the same window as game_record below, so the two must change
// together.
std::string const game_file = R"({
  "game": {
    "width": 2732,
    "height": 1640,
    "x": -10,
    "y": 40,
    "prev_x": 300,
    "prev_y": 200,
    "maximized": true,
    "visible": true,
    "decorated": false,
    "fullscreen": false
  }
})";

WindowRecord const game_record { 2732, 1640, -10, 40, 300, 200, true, true, false, false };

// Replaces the first match only. If the text to replace is missing, the check reports it and the
// replace call then throws, so a damaged-file case cannot quietly run on undamaged text.
std::string replaced(std::string text, std::string const& from, std::string const& to)
{
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(WindowStateFile, ExactTextRoundTrips)
{
    // An empty table is still a valid object, not an empty file, which the parser would treat as
    // damaged.
    EXPECT_EQ(format_window_state({}), "{}");
    WindowStateTable table { { "game", game_record } };
    EXPECT_EQ(format_window_state(table), game_file);
    EXPECT_EQ(parse_window_state(game_file), table);

    // Labels in ascending order, the record's members always in file order.
    WindowStateTable two { { "zeta", WindowRecord {} }, { "alpha", game_record } };
    std::string text = format_window_state(two);
    // The table was given "zeta" first, so the order in the text comes from sorting by label and
    // not from insertion.
    EXPECT_LT(text.find("\"alpha\""), text.find("\"zeta\""));
    EXPECT_EQ(parse_window_state(text), two);
    // Formatting what was parsed gives the same bytes, so loading and saving without a change
    // leaves the file as it was.
    EXPECT_EQ(format_window_state(parse_window_state(text)), text);
}

// The parser takes the whole file or nothing: one bad member in a second record also loses the
// good "game" record. Numbers must be written as whole numbers, so 2732.0 is refused even though
// its value is whole. Sizes are unsigned 32-bit, up to 4294967295, and positions signed 32-bit,
// down to -2147483648; the rows sit on each of these limits and one step past it. After the object
// only white space may follow.
TEST(WindowStateFile, GoodAndDamagedFiles)
{
    struct Case {
        char const* what;
        std::string text;
        // True when the "game" record must survive, false when the whole table must come back
        // empty.
        bool keeps_the_record;
    } const cases[] {
        { "as written", game_file, true },
        { "members in another order", R"({"game": {"fullscreen": false, "decorated": false, "visible": true, "maximized": true,
            "prev_y": 200, "prev_x": 300, "y": 40, "x": -10, "height": 1640, "width": 2732}})",
            true },
        { "an extra member", replaced(game_file, R"("x": -10,)", R"("x": -10, "opacity": 0.5, "tabs": [1],)"), true },
        { "a missing member", replaced(game_file, R"(    "prev_y": 200,)"
                                                  "\n",
                                  ""),
            false },
        { "a number as text", replaced(game_file, R"("width": 2732)", R"("width": "2732")"), false },
        { "a boolean as a number", replaced(game_file, R"("visible": true)", R"("visible": 1)"), false },
        { "null", replaced(game_file, R"("decorated": false)", R"("decorated": null)"), false },
        { "a fraction", replaced(game_file, R"("x": -10)", R"("x": -10.5)"), false },
        { "a whole number written as a fraction", replaced(game_file, R"("width": 2732)", R"("width": 2732.0)"), false },
        { "a negative size", replaced(game_file, R"("height": 1640)", R"("height": -1)"), false },
        { "a size past 32 bits", replaced(game_file, R"("width": 2732)", R"("width": 4294967296)"), false },
        { "the largest size", replaced(game_file, R"("width": 2732)", R"("width": 4294967295)"), true },
        { "a position past 32 bits", replaced(game_file, R"("x": -10)", R"("x": -2147483649)"), false },
        { "the smallest position", replaced(game_file, R"("x": -10)", R"("x": -2147483648)"), true },
        { "a huge number", replaced(game_file, R"("y": 40)", R"("y": 1e400)"), false },
        { "a number past 64 bits", replaced(game_file, R"("y": 40)", R"("y": 123456789012345678901234567890)"), false },
        { "truncated", game_file.substr(0, game_file.size() / 2), false },
        { "without its last brace", game_file.substr(0, game_file.size() - 1), false },
        { "a byte order mark", "\xEF\xBB\xBF" + game_file, false },
        { "an array", "[" + game_file + "]", false },
        { "a second record that is damaged", replaced(game_file, "\n}", R"(, "other": {"width": 1}})"), false },
        { "a record that is not an object", R"({"game": [1, 2]})", false },
        { "empty", "", false },
        { "text after the object", game_file + " {}", false },
        { "a comment", "// state\n" + game_file, false },
        { "a trailing line break", game_file + "\n", true },
    };
    for (auto const& c : cases) {
        auto table = parse_window_state(c.text);
        if (c.keeps_the_record) {
            // Stops the test here if the table is empty, because the next line dereferences its
            // first entry.
            ASSERT_EQ(table.size(), 1u) << c.what;
            EXPECT_EQ(table.begin()->first, "game") << c.what;
        } else {
            EXPECT_TRUE(table.empty()) << c.what;
        }
    }
    // Members in any order, extra members ignored: the same record.
    EXPECT_EQ(parse_window_state(cases[1].text).at("game"), game_record);
    // These checks pick rows by index, so a row inserted ahead of them in the table has to be
    // matched here.
    EXPECT_EQ(parse_window_state(cases[2].text).at("game"), game_record);
    // The limits must also arrive unchanged: 4294967295 does not fit a signed 32-bit number and
    // would turn negative if it passed through one.
    EXPECT_EQ(parse_window_state(replaced(game_file, R"("width": 2732)", R"("width": 4294967295)")).at("game").width, 4294967295u);
    EXPECT_EQ(parse_window_state(replaced(game_file, R"("x": -10)", R"("x": -2147483648)")).at("game").x, -2147483648);
}

class WindowStateFolder : public testing::Test {
protected:
    // Removes what an earlier run with the same process id may have left, and does not create the
    // folder again. The first test relies on that, since the save itself has to make it.
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() / ("window-state-test-" + std::to_string(getpid()));
        std::filesystem::remove_all(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // Returns an empty string for a missing file, so a lost file shows up as a text mismatch in
    // the callers.
    static std::string read(std::filesystem::path const& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::filesystem::path m_folder;
};

TEST_F(WindowStateFolder, SaveCreatesTheFolderAndLeavesOnlyTheFile)
{
    // Neither of the two inner folders exists yet, nor does the one around them, so the save has
    // to create the whole chain.
    auto path = m_folder / "deep" / "er" / std::string(window_state_file_name);
    ASSERT_TRUE(save_window_state(path.string(), {}).ok());
    EXPECT_EQ(read(path), "{}");
    // The second save replaces an existing file with a longer text, where the first one had only
    // to create it.
    ASSERT_TRUE(save_window_state(path.string(), { { "game", game_record } }).ok());
    EXPECT_EQ(read(path), game_file);
    EXPECT_EQ(read_window_state_file(path.string()).table, (WindowStateTable { { "game", game_record } }));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1) << "no temporary file is left behind";
    // A missing file is the normal state before the first save and reads as an empty table, not as
    // an error.
    EXPECT_TRUE(read_window_state_file((m_folder / "missing.json").string()).table.empty());
}

TEST_F(WindowStateFolder, UnfinishedSavesAreClearedAndNothingElse)
{
    // The near misses matter here: ".window-state.json.valdora-unfinished-a1B2c" has the right
    // prefix but five characters after it instead of six, and "window-state.json.a1B2c3" has six
    // but lacks the prefix. Both count as the player's files.
    std::filesystem::create_directories(m_folder);
    // A save's own temporary name, and the player's files that resemble it.
    std::set<std::string> const players = { "window-state.json", "window-state.json.backup", "window-state.json.a1B2c3", "window-state.json.bak",
        "window-state.jsonX123456", ".window-state.json.valdora-unfinished-a1B2c", "notes.txt" };
    for (auto const& name : players)
        std::ofstream(m_folder / name) << "x";
    std::ofstream(m_folder / ".window-state.json.valdora-unfinished-a1B2c3") << "x";
    remove_unfinished_saves((m_folder / "window-state.json").string());
    std::set<std::string> left;
    for (auto const& entry : std::filesystem::directory_iterator(m_folder))
        left.insert(entry.path().filename().string());
    // Comparing whole sets checks both directions at once: the temporary file is gone and each of
    // the player's files is still there.
    EXPECT_EQ(left, players);
}

TEST_F(WindowStateFolder, SaveFailsWithoutHarmWhereTheFolderCannotBeMade)
{
    std::filesystem::create_directories(m_folder);
    // A plain file stands where the save needs a folder, so the folder cannot be made. The save
    // must report failure and leave that file's content alone.
    std::ofstream(m_folder / "plain-file") << "x";
    EXPECT_FALSE(save_window_state((m_folder / "plain-file" / "window-state.json").string(), {}).ok());
    EXPECT_EQ(read(m_folder / "plain-file"), "x");
}

// A process killed at any moment of a save leaves the old text or the new
// one, never a mixture, never an empty file.
TEST_F(WindowStateFolder, KilledInTheMiddleOfSavesLeavesACompleteFile)
{
    auto path = (m_folder / std::string(window_state_file_name)).string();
    WindowStateTable const first { { "game", game_record } };
    WindowRecord other = game_record;
    other.width = 1366;
    other.maximized = false;
    // The second table has an extra record, so the two texts differ in length as well as in
    // values, and a partly overwritten file would match neither.
    WindowStateTable const second { { "game", other }, { "tools", WindowRecord {} } };
    // A complete file is in place before the first kill, so a missing or empty file is a failure
    // in each round, the first included.
    ASSERT_TRUE(save_window_state(path, first).ok());
    std::string const texts[] { format_window_state(first), format_window_state(second) };

    // The fixed seed gives the same series of delays on each run, from 5 to 64 milliseconds.
    std::mt19937 random(12345);
    for (int round = 0; round < 12; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot go on to run the rest of the tests;
            // only the kill ends it. It writes the two tables in turn, starting with the second.
            // The pause of a millisecond at each line stretches a save of the 14-line text to at
            // least 14 milliseconds, so that kills tend to land in the middle of one.
            for (int i = 0;; ++i)
                (void)save_window_state(path, i % 2 ? first : second, { .after_line_for_testing = [] { std::this_thread::sleep_for(1ms); } });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 60));
        kill(child, SIGKILL);
        // Waits until the child is really gone, so nothing is still writing when the file is read,
        // and no zombie process is left behind.
        waitpid(child, nullptr, 0);
        std::string text = read(path);
        EXPECT_TRUE(text == texts[0] || text == texts[1]) << "round " << round << ":\n"
                                                          << text;
    }
}

}
}

namespace valdora::game {
namespace {

TEST(WindowStatePlacement, ACornerOnAMonitor)
{
    // The second monitor stands to the right of the first and 200 pixels higher. It covers x from
    // 1920 to 4479 and y from -200 to 1239, so the two share an edge but not their top or bottom.
    std::vector<platform::Rectangle> const two { { 0, 0, 1920, 1080 }, { 1920, -200, 2560, 1440 } };
    // One corner of the window on a monitor is enough. At -801,-601 a window of 800 by 600 reaches
    // only to -1,-1 and shows nowhere; two pixels further right and down, its far corner is at 1,1
    // and it shows. In the last row 2147483000 + 4000 is past the largest 32-bit integer, so the
    // sum must not wrap round to a place that seems visible.
    struct Case {
        platform::Position corner;
        platform::Size size;
        bool shows;
    } const cases[] {
        { { 100, 100 }, { 800, 600 }, true },
        { { 0, 0 }, { 1, 1 }, true }, // left and top edges belong to the monitor
        { { -801, -601 }, { 800, 600 }, false }, // every corner just outside
        { { -799, -599 }, { 800, 600 }, true },
        { { 1919, 1079 }, { 10, 10 }, true },
        { { 1920, 1240 }, { 10, 10 }, false }, // below the second monitor
        { { 3000, -200 }, { 100, 100 }, true }, // on the second monitor only
        { { 4480, 0 }, { 100, 100 }, false }, // on the right edge, which is outside
        { { -5000, 200 }, { 100, 100 }, false },
        { { 2147483000, 2147483000 }, { 4000, 4000 }, false }, // far corner past the integer range
    };
    for (auto const& c : cases)
        EXPECT_EQ(corner_on_a_monitor(c.corner, c.size, two), c.shows) << c.corner.x << "," << c.corner.y;
    // With no monitors known, no corner can be on one, not even 0,0.
    EXPECT_FALSE(corner_on_a_monitor({ 0, 0 }, { 10, 10 }, {}));
}

}
}

namespace valdora::game {
namespace {

// What the window-state service does with what windows tell it, on a display
// server that tells where windows are (X11) and on one that does not (Wayland).
WindowReading normal(int width, int height, std::optional<platform::Position> position)
{
    // Leaves maximised, fullscreen and minimised at their defaults; tests that need a mode set it
    // afterwards. An empty position means that the display server does not tell where the window
    // is.
    return { .size = { width, height }, .position = position };
}

TEST(WindowStateKeeping, APlaceNeverToldIsNeverRecorded)
{
    std::vector<platform::Rectangle> const screen { { 0, 0, 1920, 1080 } };

    // Under X11: moved to 310,220 from 300,200, and left there.
    WindowRecord record = first_record(normal(1000, 700, platform::Position { 300, 200 }));
    // A move puts the former place in prev_x and prev_y and the new one in x and y, so the record
    // now holds 310,220 with 300,200 behind it.
    record_move(record, { 310, 220 }, normal(1000, 700, platform::Position { 310, 220 }));
    update_record(record, normal(1000, 700, platform::Position { 310, 220 }));
    WindowRecord const x11 = record;
    // The last argument says whether windows can be placed on this display server. With true the
    // plan carries a place, with false it has only a size and modes.
    EXPECT_EQ(restore_plan(x11, screen, true)->place, (platform::Position { 310, 220 }));

    // Under Wayland: brought back at its size, placed by the compositor;
    // resized and put in full screen, the place stays the X11 one.
    auto wayland = restore_plan(x11, screen, false);
    ASSERT_TRUE(wayland);
    EXPECT_FALSE(wayland->place);
    EXPECT_EQ(wayland->size, (platform::Size { 1000, 700 }));
    // A reading without a position still updates the size, because the window is normal; the X11
    // place has to stay as it was.
    record_resize(record, { 900, 640 }, normal(900, 640, std::nullopt));
    update_record(record, normal(900, 640, std::nullopt));
    WindowReading fullscreen = normal(1920, 1080, std::nullopt);
    fullscreen.fullscreen = true;
    record_resize(record, { 1920, 1080 }, fullscreen);
    update_record(record, fullscreen);
    // The full-screen size of 1920 by 1080 is not taken over. Only the flag is, so the window can
    // return to 900 by 640 afterwards.
    EXPECT_EQ(record.width, 900u);
    EXPECT_EQ(record.height, 640u);
    EXPECT_TRUE(record.fullscreen);
    EXPECT_EQ((std::array { record.x, record.y, record.prev_x, record.prev_y }), (std::array { 310, 220, 300, 200 }));

    // Under X11 again: back at its X11 place, at the size Wayland left.
    auto again = restore_plan(record, screen, true);
    EXPECT_EQ(again->place, (platform::Position { 310, 220 }));
    EXPECT_EQ(again->size, (platform::Size { 900, 640 }));
    EXPECT_TRUE(again->fullscreen);
}

TEST(WindowStateKeeping, AWindowFirstSeenOnWaylandHasNoPlaceUnderX11)
{
    std::vector<platform::Rectangle> const screen { { 0, 0, 1920, 1080 } };
    WindowReading maximised = normal(1916, 1053, std::nullopt);
    maximised.maximised = true;
    for (auto const& reading : { normal(1366, 820, std::nullopt), maximised }) {
        WindowRecord record = first_record(reading);
        // The marker is stored in all four members, prev_x and prev_y too, because the place of a
        // maximised window is restored from those.
        EXPECT_EQ((std::array { record.x, record.y, record.prev_x, record.prev_y }), (std::array { unknown_place, unknown_place, unknown_place, unknown_place }));
        EXPECT_EQ(record.maximized, reading.maximised);
        // Written and read again, then restored under X11: its default place.
        WindowRecord read = parse_window_state(format_window_state({ { "game", record } })).at("game");
        // The marker must survive the file's number rules, or the next start would lose the record
        // or take the marker for a real place.
        EXPECT_EQ(read, record);
        auto plan = restore_plan(read, screen, true);
        ASSERT_TRUE(plan);
        EXPECT_FALSE(plan->place);
        EXPECT_EQ(plan->maximise, reading.maximised);
    }
    // The empty record restores nothing; a first sight under X11 takes the place.
    EXPECT_FALSE(restore_plan(WindowRecord {}, screen, true));
    // The first told place fills both pairs, so prev_x and prev_y hold a usable place even if the
    // window is maximised before it ever moves.
    WindowRecord x11 = first_record(normal(800, 600, platform::Position { 40, 30 }));
    EXPECT_EQ((std::array { x11.x, x11.y, x11.prev_x, x11.prev_y }), (std::array { 40, 30, 40, 30 }));
}

TEST(WindowStateKeeping, AWindowFirstSeenMaximisedReturnsToItsCreatedSizeCentred)
{
    std::vector<platform::Rectangle> const screen { { 0, 0, 1920, 1080 } };
    // Takes the reading by value, so each row gets its own copy with its modes set.
    auto mode = [](WindowReading reading, bool maximised, bool fullscreen, bool minimised) {
        reading.maximised = maximised;
        reading.fullscreen = fullscreen;
        reading.minimised = minimised;
        return reading;
    };
    // A window first seen filled gets its created size, centred in the area it fills. For the
    // first row x is (1920 - 1366) / 2 = 277 and y is 27 + (1053 - 820) / 2 = 143, the half pixel
    // dropped. In full screen the area starts at 0 and is 1080 high, which gives 130. The 2732 by
    // 1640 window is larger than its area and starts at that area's corner, 1920,0, instead of a
    // negative offset from it.
    struct Case {
        char const* label;
        WindowReading reading;
        // Empty when the size the window was created with is not known; then no size or place can
        // be worked out for a filled window.
        std::optional<platform::Size> created;
        WindowRecord expected;
    } const cases[] {
        // The first run opens the game window maximised: 1366 x 820 in a 1920 x 1053 area below a 27-pixel panel.
        { "maximised", mode(normal(1920, 1053, platform::Position { 0, 27 }), true, false, false), platform::Size { 1366, 820 },
            { 1366, 820, 277, 143, 277, 143, true, true, true, false } },
        { "full screen", mode(normal(1920, 1080, platform::Position { 0, 0 }), false, true, false), platform::Size { 1366, 820 },
            { 1366, 820, 277, 130, 277, 130, false, true, true, true } },
        { "on a second monitor", mode(normal(2560, 1440, platform::Position { 1920, 0 }), true, false, false), platform::Size { 2732, 1640 },
            { 2732, 1640, 1920, 0, 1920, 0, true, true, true, false } },
        { "place never told", mode(normal(1920, 1053, std::nullopt), true, false, false), platform::Size { 1366, 820 },
            { 1366, 820, unknown_place, unknown_place, unknown_place, unknown_place, true, true, true, false } },
        // Its geometry is not known at all: nothing is made up.
        { "minimised", mode(normal(1920, 1053, platform::Position { 0, 27 }), true, false, true), platform::Size { 1366, 820 },
            { 0, 0, 0, 0, 0, 0, true, true, true, false } },
        { "no created size", mode(normal(1920, 1053, platform::Position { 0, 27 }), true, false, false), std::nullopt,
            { 0, 0, 0, 0, 0, 0, true, true, true, false } },
        // A normal window's own geometry wins.
        { "normal", normal(1000, 700, platform::Position { 100, 80 }), platform::Size { 1366, 820 },
            { 1000, 700, 100, 80, 100, 80, false, true, true, false } },
    };
    for (auto const& c : cases) {
        WindowRecord const record = first_record(c.reading, c.created, screen);
        // Both records are compared as file text, so a failure shows each member by its name.
        EXPECT_EQ(format_window_state({ { "game", record } }), format_window_state({ { "game", c.expected } })) << c.label;
    }
    // Seen maximised before the toolkit has told it its filled size: the
    // middle of its monitor.
    WindowRecord const early = first_record(mode(normal(1366, 820, platform::Position { 0, 0 }), true, false, false), platform::Size { 1366, 820 }, screen);
    // The reading has the created size itself, so centring within it would give 0,0. The monitor
    // is used instead: (1920 - 1366) / 2 = 277 and (1080 - 820) / 2 = 130.
    EXPECT_EQ(early.x, 277);
    EXPECT_EQ(early.y, 130);
    // The next start maximises it again; un-maximised, it is its created size in the middle.
    auto plan = restore_plan(first_record(cases[0].reading, cases[0].created), screen, true);
    ASSERT_TRUE(plan);
    // No monitors were passed to first_record this time, and the place is still 277,143, since the
    // filled area in the reading is enough to centre in.
    EXPECT_EQ(plan->place, (platform::Position { 277, 143 }));
    EXPECT_EQ(plan->size, (platform::Size { 1366, 820 }));
    EXPECT_TRUE(plan->maximise);
}

TEST(WindowStateKeeping, OnlyANormalWindowsGeometryIsItsOwn)
{
    WindowRecord record = first_record(normal(1000, 700, platform::Position { 100, 80 }));
    WindowReading maximised = normal(1920, 1050, platform::Position { 0, 0 });
    maximised.maximised = true;
    WindowReading minimised = normal(1000, 700, platform::Position { -32000, -32000 });
    minimised.minimised = true;

    // The resize arrives while the window is maximised, so the normal size of 1000 by 700 must
    // stay in the record.
    record_resize(record, { 1920, 1050 }, maximised);
    // A window manager that moves the window twice while maximising it (its
    // frame's edges go first): prev keeps the normal place, where it returns.
    record_move(record, { -1, -1 }, maximised);
    // After the first of the two moves x and y hold -1,-1. Shifting them into prev again would
    // lose 100,80, so a second move in the maximised state changes only x and y.
    record_move(record, { 0, 0 }, maximised);
    update_record(record, maximised);
    EXPECT_EQ(record.width, 1000u);
    EXPECT_EQ((std::array { record.x, record.y, record.prev_x, record.prev_y }), (std::array { 0, 0, 100, 80 }));
    EXPECT_TRUE(record.maximized);
    auto plan = restore_plan(record, { { 0, 0, 1920, 1080 } }, true);
    // A maximised window is placed at prev and not at 0,0, so it opens where un-maximising it
    // should leave it.
    EXPECT_EQ(plan->place, (platform::Position { 100, 80 }));
    EXPECT_TRUE(plan->maximise);

    // The copy lets the next check show that a minimised window's resize and move alter no member;
    // the place at -32000,-32000 must not reach the file.
    WindowRecord before = record;
    record_resize(record, { 160, 30 }, minimised);
    record_move(record, { -32000, -32000 }, minimised);
    EXPECT_EQ(record, before);

    // Un-maximised back to its place, then moved and maximised where it is.
    record_move(record, { 100, 80 }, normal(1000, 700, platform::Position { 100, 80 }));
    record_move(record, { 300, 200 }, normal(1000, 700, platform::Position { 300, 200 }));
    // The window was normal at 300,200 just before this move, so that place goes to prev and
    // replaces the older 100,80.
    record_move(record, { 0, 0 }, maximised);
    EXPECT_EQ((std::array { record.x, record.y, record.prev_x, record.prev_y }), (std::array { 0, 0, 300, 200 }));
}

}
}
