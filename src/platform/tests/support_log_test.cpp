// The support log: lines with their time, two files of bounded size at most,
// whole lines from many threads, and only in a private folder of this user.
#include "platform/folders.h"
#include "platform/support_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace valdora::platform {
namespace {

namespace fs = std::filesystem;

// A temporary folder removed with its contents at the end of the test. mkdtemp makes it with mode
// 0700, which meets SupportLog's demand for a private folder. Declared before the log in each
// test, it is destroyed after it, when the file is closed.
class Folder {
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "valdora-log-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(m_path); }
    fs::path const& path() const { return m_path; }

private:
    fs::path m_path;
};

std::vector<std::string> lines_of(fs::path const& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

TEST(SupportLog, LinesCarryTheirTimeAndStayOneLine)
{
    Folder folder;
    SupportLog log(folder.path().string(), "launcher.log");
    log.write("start: Valdora 0.1.3", 1700000000);
    // The time is 61 seconds later, so 22:13:20 becomes 22:14:21, and the line break has to come
    // out as a single space.
    log.write("update: the installer said\nfailed", 1700000061);
    EXPECT_EQ(lines_of(folder.path() / "launcher.log"),
        (std::vector<std::string> { "2023-11-14T22:13:20Z start: Valdora 0.1.3", "2023-11-14T22:14:21Z update: the installer said failed" }));
    struct stat status {};
    ASSERT_EQ(stat((folder.path() / "launcher.log").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(SupportLog, KeepsTwoFilesOfBoundedSize)
{
    Folder folder;
    fs::path const current = folder.path() / "launcher.log";
    fs::path const older = folder.path() / "launcher.log.1";
    // Each line is 21 + 9 + 1 = 31 bytes; four fit in 128.
    SupportLog log(folder.path().string(), "launcher.log", 128);
    for (int i = 0; i < 11; ++i)
        log.write("line " + std::to_string(1000 + i), 1700000000);
    EXPECT_LE(fs::file_size(current), 128u);
    EXPECT_LE(fs::file_size(older), 128u);
    auto const newest = lines_of(current);
    auto const before = lines_of(older);
    ASSERT_EQ(newest.size(), 3u);
    ASSERT_EQ(before.size(), 4u);
    EXPECT_TRUE(newest.back().ends_with("line 1010"));
    EXPECT_TRUE(before.front().ends_with("line 1004"));
    EXPECT_TRUE(before.back().ends_with("line 1007"));
    // Exactly two entries: a rotation leaves no further numbered files behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);

    // Another writer (the installer) appending its line: the log goes on
    // after it, and rotates by the file's real size.
    std::ofstream(current, std::ios::app) << std::string(60, 'i') << "\n";
    // The file holds 93 bytes of its own and 61 from the other writer, 154 in all, so this line
    // rotates first. It then stands alone, and the older file has three lines plus the foreign
    // one.
    log.write("line 2000", 1700000000);
    EXPECT_TRUE(lines_of(current).back().ends_with("line 2000"));
    EXPECT_EQ(lines_of(current).size(), 1u);
    EXPECT_EQ(lines_of(older).size(), 4u);
}

// The threads share one log, so its lock is what keeps the lines apart. A line is at most 80
// bytes, which makes 1600 of them about 128,000 bytes, far below the default limit, so no rotation
// takes lines out of the file that is counted.
TEST(SupportLog, ThreadsWriteWholeLines)
{
    Folder folder;
    SupportLog log(folder.path().string(), "launcher.log");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i)
                log.write("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(40, 'a' + t), 1700000000);
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto const lines = lines_of(folder.path() / "launcher.log");
    ASSERT_EQ(lines.size(), 1600u);
    for (auto const& line : lines) {
        std::istringstream words(line);
        std::string time, thread, t, word, i, tail;
        words >> time >> thread >> t >> word >> i >> tail;
        // Each thread repeats its own letter, 0 giving 'a' and 7 giving 'h', so a line mixed from
        // two threads would not match its number.
        ASSERT_EQ(tail, std::string(40, static_cast<char>('a' + std::stoi(t)))) << line;
    }
}

TEST(SupportLog, ItsFolderMustBeThePlayersAlone)
{
    Folder folder;
    fs::path const made = folder.path() / "state" / "valdora";
    // Neither "state" nor "valdora" exists yet, so the missing parent has to be made as well.
    ASSERT_TRUE(make_private_folder(made.string()).ok());
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(make_private_folder(made.string()).ok()) << "an existing private folder";

    fs::path const shared = folder.path() / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_all);
    fs::path const link = folder.path() / "link";
    // The link leads to the private folder accepted above, so only the link itself can be the
    // reason for the refusal.
    fs::create_directory_symlink(made, link);
    fs::path const file = folder.path() / "file";
    std::ofstream(file) << "x";
    for (auto const& refused : { shared, link, file }) {
        auto result = make_private_folder(refused.string());
        ASSERT_FALSE(result.ok()) << refused;
    }
    // A relative path would depend on the directory the program was started in.
    EXPECT_FALSE(make_private_folder("relative/state").ok());
}

}
}
