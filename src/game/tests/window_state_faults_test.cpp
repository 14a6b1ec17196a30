// The state file when the disk or another program works against it: something
// else in its place, a lock held by another process, a folder that is
// read-only or full. The file is never torn or lost, nothing is written
// through a link, and no temporary file is left.
#include "game/window_state.h"
#include "support/files.h"
#include "support/private_mounts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

namespace valdora::game {
namespace {

namespace fs = std::filesystem;

WindowRecord const remembered { 1200, 700, 80, 60, 80, 60, false, true, true, false };
WindowRecord const latest { 1000, 640, 300, 200, 80, 60, false, true, true, false };

std::string read(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void write(fs::path const& path, std::string const& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

using valdora::test_support::names_in;

// Another process holding a lock on a file until this object is destroyed.
// (A lock of this process would not do: closing any descriptor of the file
// here lets go of this process's record locks.)
class LockHolder {
public:
    LockHolder(fs::path const& path, std::function<bool(int)> const& lock)
    {
        int ready[2], release[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0)
            return;
        m_child = fork();
        if (m_child == 0) {
            close(ready[0]);
            close(release[1]);
            int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            char locked = fd >= 0 && lock(fd) ? 'y' : 'n';
            (void)!::write(ready[1], &locked, 1);
            char byte;
            (void)!::read(release[0], &byte, 1); // until the parent closes its end
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        char locked = 'n';
        (void)!::read(ready[0], &locked, 1);
        close(ready[0]);
        m_holding = locked == 'y';
        m_release = release[1];
    }
    ~LockHolder()
    {
        if (m_release >= 0)
            close(m_release);
        if (m_child > 0)
            waitpid(m_child, nullptr, 0);
    }
    bool holding() const { return m_holding; }

private:
    pid_t m_child { -1 };
    int m_release { -1 };
    bool m_holding { false };
};

class WindowStateFaults : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("window-state-faults-" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "config");
        fs::create_directories(m_root / "elsewhere");
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path folder() const { return m_root / "config"; }
    fs::path file() const { return folder() / std::string(window_state_file_name); }
    fs::path elsewhere() const { return m_root / "elsewhere" / "target.json"; }

    fs::path m_root;
};

// What stands at the file's name: read only when it is a regular file of a
// sane size (through a link too); a save replaces the name itself or fails,
// and what a link points to is never written.
TEST_F(WindowStateFaults, SomethingElseInTheFilesPlace)
{
    std::string const remembered_text = format_window_state({ { "game", remembered } });
    struct Case {
        char const* what;
        std::function<void()> make;
        WindowStateTable loaded;
        bool saved;
    };
    Case const cases[] {
        { "a folder", [&] { fs::create_directory(file()); write(file() / "inside", "kept"); }, {}, false },
        { "a link to a file elsewhere",
            [&] { write(elsewhere(), remembered_text); fs::create_symlink(elsewhere(), file()); },
            { { "game", remembered } }, true },
        { "a link to nothing", [&] { fs::create_symlink(elsewhere(), file()); }, {}, true },
        { "a link to a folder", [&] { fs::create_symlink(elsewhere().parent_path(), file()); }, {}, true },
        { "a pipe", [&] { ASSERT_EQ(mkfifo(file().c_str(), 0600), 0); }, {}, true },
        { "a link to a device", [&] { fs::create_symlink("/dev/zero", file()); }, {}, true },
        { "an oversized file",
            [&] { write(file(), remembered_text + std::string(max_window_state_file_size, ' ')); },
            {}, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.make();
        std::string const target_before = read(elsewhere());

        auto loaded = read_window_state_file(file().string());
        EXPECT_EQ(loaded.table, c.loaded);
        EXPECT_FALSE(loaded.locked);

        auto saved = save_window_state(file().string(), { { "game", latest } });
        EXPECT_EQ(saved.ok(), c.saved) << (saved.ok() ? "" : saved.error());
        if (c.saved) {
            EXPECT_FALSE(fs::is_symlink(file()));
            EXPECT_EQ(read_window_state_file(file().string()).table, (WindowStateTable { { "game", latest } }));
        } else {
            EXPECT_TRUE(fs::is_directory(file()));
            EXPECT_EQ(read(file() / "inside"), "kept");
        }
        EXPECT_EQ(read(elsewhere()), target_before) << "written through a link";
        EXPECT_EQ(fs::exists(elsewhere()), !target_before.empty());
        EXPECT_EQ(names_in(folder()), (std::set<std::string> { std::string(window_state_file_name) })) << "a temporary file is left";
    }
}

// Another process writing the file under a lock, of either kind programs
// take: the file is neither read nor replaced while the lock is held. A
// reader's shared lock stops nothing.
TEST_F(WindowStateFaults, AFileLockedForWritingIsLeftAlone)
{
    struct Case {
        char const* what;
        std::function<bool(int)> lock;
        bool locked;
    };
    auto record_lock = [](int command, short type) {
        return [command, type](int fd) {
            struct flock lock { };
            lock.l_type = type;
            lock.l_whence = SEEK_SET;
            return fcntl(fd, command, &lock) == 0;
        };
    };
    Case const cases[] {
        { "flock, exclusive", [](int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }, true },
        { "POSIX record lock for writing", record_lock(F_SETLK, F_WRLCK), true },
        { "open-file-description lock for writing, on part of the file", [](int fd) {
             struct flock lock { };
             lock.l_type = F_WRLCK;
             lock.l_whence = SEEK_SET;
             lock.l_start = 10;
             lock.l_len = 5;
             return fcntl(fd, F_OFD_SETLK, &lock) == 0;
         },
            true },
        { "flock, shared", [](int fd) { return flock(fd, LOCK_SH | LOCK_NB) == 0; }, false },
        { "POSIX record lock for reading", record_lock(F_SETLK, F_RDLCK), false },
    };
    std::string const remembered_text = format_window_state({ { "game", remembered } });
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        write(file(), remembered_text);
        auto holder = std::make_unique<LockHolder>(file(), c.lock);
        ASSERT_TRUE(holder->holding());

        auto loaded = read_window_state_file(file().string());
        EXPECT_EQ(loaded.locked, c.locked);
        EXPECT_EQ(loaded.table.empty(), c.locked);
        auto saved = save_window_state(file().string(), { { "game", latest } });
        EXPECT_EQ(saved.ok(), !c.locked);
        if (c.locked) {
            EXPECT_EQ(saved.error(), file().string() + " is locked by another process");
            EXPECT_EQ(read(file()), remembered_text);
        }
        EXPECT_EQ(names_in(folder()), (std::set<std::string> { std::string(window_state_file_name) }));

        holder.reset(); // the other process ends: its locks are gone
        EXPECT_TRUE(save_window_state(file().string(), { { "game", latest } }).ok());
        EXPECT_EQ(read_window_state_file(file().string()).table, (WindowStateTable { { "game", latest } }));
    }
}

// A folder that cannot take a new file (read-only, full, or a limit on the
// size of files): the save fails, the old file stays whole, nothing is left.
TEST_F(WindowStateFaults, AFolderThatCannotBeWrittenKeepsTheOldFile)
{
    using namespace test_support;
    std::string const remembered_text = format_window_state({ { "game", remembered } });
    WindowStateTable big;
    for (int i = 0; i < 200; ++i)
        big.emplace("window-" + std::to_string(i), latest);
    struct Case {
        char const* what;
        std::function<std::string(std::string const& folder)> fault;
    };
    Case const cases[] {
        { "read-only", [](std::string const& folder) { return make_read_only(folder); } },
        { "full", [&](std::string const& folder) {
             // The old file, then filler until the disk is full.
             if (auto mounted = mount_small_tmpfs(folder, 64 * 1024); !mounted.empty())
                 return mounted;
             write(fs::path(folder) / std::string(window_state_file_name), remembered_text);
             std::ofstream filler(fs::path(folder) / "filler", std::ios::binary);
             std::string block(4096, 'x');
             while (filler.write(block.data(), block.size()) && filler.flush()) { }
             return std::string();
         } },
        { "file size limit", [](std::string const&) { limit_file_size(1024); return std::string(); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        write(file(), remembered_text);
        auto outcome = in_private_mounts([&]() -> std::string {
            if (auto failed = c.fault(folder().string()); !failed.empty())
                return "setup: " + failed;
            auto before = names_in(folder());
            auto saved = save_window_state(file().string(), big);
            if (saved.ok())
                return "saved";
            if (read(file()) != remembered_text)
                return "the old file changed";
            if (names_in(folder()) != before)
                return "left a temporary file";
            return "refused: " + saved.error();
        });
        if (!outcome)
            GTEST_SKIP() << "no private mount namespace here (unshare refused)";
        EXPECT_TRUE(outcome->starts_with("refused: cannot ")) << *outcome;
        EXPECT_EQ(read(file()), remembered_text);
    }
}

}
}
