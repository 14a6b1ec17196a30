// The installer's temporary folder when it cannot take the installer: a clear
// error, and nothing of the attempt left on the disk.
#include "support/private_mounts.h"
#include "test_support.h"
#include "update/install.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace valdora::update {
namespace {

TEST(InstallFaults, ATemporaryFolderThatCannotBeWrittenLeavesNothing)
{
    using namespace valdora::test_support;
    struct Case {
        char const* what;
        std::function<std::string(std::string const& folder)> fault;
        std::string error;
    };
    // A fault returns an empty text once it is in force, or else the reason it could not be set
    // up. The read-only folder already stops the making of the private folder. The other two let
    // that succeed and fail while the file is written, since the installer of just over 1 MiB
    // exceeds both 256 KiB and 64 KiB.
    Case const cases[] {
        { "read-only", [](std::string const& folder) { return make_read_only(folder); },
            "the installer folder could not be made: Read-only file system" },
        { "full", [](std::string const& folder) { return mount_small_tmpfs(folder, 256 * 1024); },
            "the installer could not be written: No space left on device" },
        { "file size limit", [](std::string const&) { limit_file_size(64 * 1024); return std::string(); },
            "the installer could not be written: File too large" },
    };
    std::string const installer = "#!/bin/sh\n" + std::string(1024 * 1024, '#');
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TemporaryFolder temporary;
        std::string const folder = temporary.path().string();
        // The body reports its result as text. "setup: ", "written" and "left behind: " match no
        // expected error, so each fails the comparison below and shows its cause.
        auto outcome = test_support::in_private_mounts([&]() -> std::string {
            if (auto failed = c.fault(folder); !failed.empty())
                return "setup: " + failed;
            setenv("TMPDIR", folder.c_str(), 1);
            auto written = write_installer(installer, installer_file_name("Valdora", "0.2.0", InstallerFormat::HostExecutable), InstallerFormat::HostExecutable);
            if (written.ok())
                return "written";
            // This has to be checked inside the private mounts: a file left on the small tmpfs
            // would not be visible from outside.
            if (!std::filesystem::is_empty(folder))
                return "left behind: " + std::filesystem::directory_iterator(folder)->path().string();
            return written.error();
        });
        if (!outcome)
            GTEST_SKIP() << "no private mount namespace here (unshare refused)";
        EXPECT_EQ(*outcome, c.error);
    }
}

}
}
