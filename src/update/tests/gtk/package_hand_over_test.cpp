// A verified update that is a Debian package goes to the desktop's default
// application for packages (the system's software installer), in a private
// desktop database; with none the hand-over fails with the installer's text
// and leaves nothing behind. Another system's installer is never written.
// Needs no display.

#include "desktop/harness/wait.h"
#include "support/files.h"
#include "support/private_desktop_database.h"
#include "update/hand_over.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using valdora::update::hand_over_to_installer;
using valdora::update::UpdaterConfiguration;

using valdora::test_support::read_file;

// The start of a Debian package: an ar archive led by "debian-binary".
std::string const package("!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n", 72);

UpdaterConfiguration const configuration { .install_mode = "passive", .current_version = "0.1.3", .packaging_type = "deb", .product_name = "Valdora" };

TEST(PackageHandOver, TheSoftwareInstallerGetsTheVerifiedPackage)
{
    valdora::test_support::PrivateDesktopDatabase database(true);
    fs::path const temporary = database.home() / "tmp";
    fs::create_directories(temporary);
    setenv("TMPDIR", temporary.c_str(), 1);
    std::string const arguments[] = { "--server=https://local.example" };

    // GIO reads the database once per process: without a handler, in a child.
    pid_t child = fork();
    if (child == 0) {
        auto refused = hand_over_to_installer(package, "0.2.0", configuration, arguments);
        bool const as_expected = !refused.ok() && refused.error() == "no application is associated with the installer" && fs::is_empty(temporary);
        _exit(as_expected ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "with no handler the hand-over did not fail with its text, or left a file";

    // Another system's installer: refused before anything is written.
    auto windows = hand_over_to_installer(std::string("MZ\x90\0\x03\0\0\0", 8), "0.2.0", configuration, arguments);
    ASSERT_FALSE(windows.ok());
    EXPECT_EQ(windows.error(), "invalid updater binary format");
    EXPECT_TRUE(fs::is_empty(temporary));

    fs::path const record = database.home() / "opened";
    database.register_recorder(record, { "application/vnd.debian.binary-package" });
    auto handed = hand_over_to_installer(package, "0.2.0", configuration, arguments);
    ASSERT_TRUE(handed.ok()) << handed.error();
    EXPECT_EQ(*handed, valdora::update::HandedTo::SoftwareInstaller);
    ASSERT_TRUE(desktop::eventually([&] { return fs::exists(record); })) << "the handler was not started";
    std::string const opened = read_file(record);
    fs::path const file = opened.substr(0, opened.size() - 1);
    EXPECT_EQ(file.filename(), "Valdora-0.2.0-installer.deb");
    EXPECT_EQ(file.parent_path().parent_path(), temporary);
    EXPECT_EQ(read_file(file), package);
}

}
