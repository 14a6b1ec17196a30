// The window-state file on Windows: saved whole in the player's roaming
// folder, read back, and left alone while another process locks it.
#include "game/window_state.h"
#include "platform/folders.h"
#include "platform/win/text_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace valdora::game {
namespace {

namespace fs = std::filesystem;
using platform::win::utf8;

// The values follow the member order of the record: width, height, x, y, prev_x, prev_y, then
// maximized, visible, decorated and fullscreen.
WindowRecord const game_record { 2732, 1640, -10, 40, 300, 200, true, true, false, false };

// Binary mode keeps Windows from translating line endings, so comparisons see the exact bytes. A
// file that cannot be opened gives an empty string.
std::string content(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    return read.str();
}

class WindowStateFileWindows : public ::testing::Test {
protected:
    // The process id in the identifier keeps test runs going on at the same time out of each
    // other's folder. The folder itself is not created here: a save has to make it, or the test
    // does so itself.
    void SetUp() override
    {
        // Where the service keeps it: the roaming folder, under an
        // identifier of this test's own.
        auto folder = platform::configuration_folder("org.example.window-state-" + std::to_string(GetCurrentProcessId()));
        ASSERT_TRUE(folder) << folder.error();
        m_folder = fs::path(platform::win::wide(*folder));
    }
    // With an error code, a failed removal does not throw out of the teardown.
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    // The functions under test take the path as UTF-8 text, while the Windows path is wide, so it
    // is converted here.
    std::string file() const { return utf8((m_folder / "window-state.json").wstring()); }

    fs::path m_folder;
};

TEST_F(WindowStateFileWindows, SavedWholeAndReadBack)
{
    WindowStateTable const table { { "game", game_record }, { "launcher", { 1100, 660, 20, 30, 20, 30, false, true, false, false } } };
    int lines = 0;
    ASSERT_TRUE(save_window_state(file(), table, { .after_line_for_testing = [&] {
        ++lines;
        // Until the save ends, the name holds nothing or the whole old file.
        if (fs::exists(file())) {
            EXPECT_EQ(parse_window_state(content(file())).size(), 1u);
        }
    } }));
    // Shows that the hook really ran during the save. One record alone takes more than ten lines,
    // as each of its ten members has its own.
    EXPECT_GT(lines, 10);
    EXPECT_EQ(content(file()), format_window_state(table));
    auto const loaded = read_window_state_file(file());
    EXPECT_FALSE(loaded.locked);
    ASSERT_EQ(loaded.table.size(), 2u);
    EXPECT_EQ(loaded.table.at("game"), game_record);

    // Saved again over it, nothing else stays in the folder.
    ASSERT_TRUE(save_window_state(file(), { { "game", game_record } }));
    ASSERT_TRUE(save_window_state(file(), table));
    // A default-constructed directory iterator is the end, so the distance is the number of
    // entries: the state file and no temporary one.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);
}

TEST_F(WindowStateFileWindows, ALockedFileIsNeitherReadNorReplaced)
{
    WindowStateTable const table { { "game", game_record } };
    ASSERT_TRUE(save_window_state(file(), table));
    std::string const before = content(file());
    // Another program's lock on part of the file.
    HANDLE other = CreateFileW(platform::win::wide(file()).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The handle shares reading, writing and deleting, so merely having it open does not keep
    // others out; the byte-range lock taken next is what the test is about.
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // The zeroed structure gives the start of the range, byte 0; the call below locks the ten
    // bytes from there. It fails at once instead of waiting if the range is already taken.
    OVERLAPPED start {};
    ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 10, 0, &start));
    EXPECT_TRUE(read_window_state_file(file()).locked);
    auto const saved = save_window_state(file(), {});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), file() + " is locked by another process");
    EXPECT_EQ(content(file()), before);
    UnlockFileEx(other, 0, 10, 0, &start);
    CloseHandle(other);

    // The same save that was refused under the lock now goes through, so the refusal left nothing
    // behind that blocks later saves.
    EXPECT_TRUE(save_window_state(file(), {})) << "once the lock is gone";
    EXPECT_TRUE(read_window_state_file(file()).table.empty());
}

TEST_F(WindowStateFileWindows, WhatIsNotThePlayersFileIsNotRead)
{
    fs::create_directories(m_folder);
    // One byte past the size limit, an object that is never closed, and a valid object behind a
    // byte order mark. Each gives an empty table without being reported as locked.
    struct Case {
        char const* label;
        std::string text;
    } const cases[] = {
        { "too large", std::string(max_window_state_file_size + 1, ' ') },
        { "not json", "{" },
        { "with a byte order mark", "\xEF\xBB\xBF{}" },
    };
    for (auto const& c : cases) {
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before it is read.
        std::ofstream(m_folder / "window-state.json", std::ios::binary | std::ios::trunc) << c.text;
        auto const loaded = read_window_state_file(file());
        EXPECT_TRUE(loaded.table.empty() && !loaded.locked) << c.label;
    }
    fs::remove(m_folder / "window-state.json");
    fs::create_directory(m_folder / "window-state.json");
    EXPECT_TRUE(read_window_state_file(file()).table.empty()) << "a folder";
    EXPECT_FALSE(save_window_state(file(), { { "game", game_record } })) << "a folder in its place is not replaced";
    EXPECT_TRUE(fs::is_directory(m_folder / "window-state.json"));

    // Saves cut short are cleared, and nothing else.
    fs::remove(m_folder / "window-state.json");
    // The prefix comes back as a full path; only its last part is needed to build names inside the
    // folder.
    std::string const prefix = fs::path(platform::win::wide(unfinished_save_prefix(file()))).filename().string();
    // A save's temporary name ends in exactly six characters after the prefix. "AbC123" fits and
    // is removed, "AbC1234" is one too long and stays.
    std::ofstream(m_folder / (prefix + "AbC123")) << "{";
    std::ofstream(m_folder / (prefix + "AbC1234")) << "not ours";
    std::ofstream(m_folder / "window-state.json.backup") << "the player's";
    remove_unfinished_saves(file());
    EXPECT_FALSE(fs::exists(m_folder / (prefix + "AbC123")));
    EXPECT_TRUE(fs::exists(m_folder / (prefix + "AbC1234")));
    EXPECT_TRUE(fs::exists(m_folder / "window-state.json.backup"));
}

}
}
