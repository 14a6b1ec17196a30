// Handing an installer file to the desktop's default application (GIO), in a
// private desktop database: with no application for its type the hand-over
// fails and says so; with one, that application gets the file.
// Needs no display.

#include "desktop/harness/wait.h"
#include "support/files.h"
#include "platform/launch.h"
#include "support/private_desktop_database.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

using valdora::test_support::read_file;

TEST(DefaultHandler, NoApplicationThenTheRegisteredOne)
{
    valdora::test_support::PrivateDesktopDatabase database;
    fs::path const home = database.home();
    fs::path const installer = home / "Valdora-0.2.0-installer.exe";
    {
        // The start of a Windows program: binary, not text.
        std::string const bytes("MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0", 16);
        std::ofstream(installer, std::ios::binary) << bytes;
    }

    // GIO reads the database once per process: the empty one is tried in a child.
    pid_t child = fork();
    if (child == 0) {
        auto refused = valdora::platform::open_with_default_handler(installer.string());
        _exit(refused.ok() && !*refused ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "with no application the desktop's answer was not \"none\"";

    // An application for every type the file could be taken for, made the default.
    fs::path const record = home / "opened";
    database.register_recorder(record,
        { "application/octet-stream", "application/x-msdownload", "application/x-msdos-program", "application/x-ms-dos-executable",
            "application/vnd.microsoft.portable-executable" });
    auto opened = valdora::platform::open_with_default_handler(installer.string());
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_TRUE(*opened);
    EXPECT_TRUE(desktop::eventually([&] { return fs::exists(record); })) << "the application was not started";
    EXPECT_EQ(read_file(record), installer.string() + "\n");
}

}
