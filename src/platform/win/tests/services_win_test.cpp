// The per-user folder and the shell's open action, on the system itself.
#include "platform/win/folders_win.h"
#include "platform/win/shell_open_win.h"
#include "platform/win/text_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace valdora::platform::win {
namespace {

TEST(FoldersWindows, RoamingFolderIsTheUsersApplicationData)
{
    auto const folder = roaming_folder("org.example.launcher");
    ASSERT_TRUE(folder) << folder.error();
    wchar_t const* application_data = _wgetenv(L"APPDATA");
    ASSERT_NE(application_data, nullptr);
    EXPECT_EQ(std::filesystem::path(wide(*folder)), std::filesystem::path(application_data) / L"org.example.launcher");
}

TEST(ShellOpenWindows, FailuresHaveTheirTexts)
{
    auto const base = std::filesystem::temp_directory_path() / ("shell-open-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(base);
    // A file of a type nothing on the system opens.
    auto const unknown = base / "installer.valdora-unknown-type";
    std::ofstream(unknown) << "not an installer";
    struct Case {
        std::filesystem::path file;
        char const* text;
    } const cases[] = {
        { base / u8"missing ü-installer.exe", "the specified file was not found" },
        { unknown, "no application is associated with the installer" },
    };
    for (auto const& c : cases) {
        auto const opened = shell_open(utf8(c.file.wstring()), "/P /UPDATE");
        ASSERT_FALSE(opened) << c.text;
        EXPECT_EQ(opened.error(), c.text);
    }
    std::filesystem::remove_all(base);
    // A code without a text of its own is named.
    EXPECT_EQ(shell_execute_failure(1), "ShellExecuteW failed with code 1");
}

}
}
