// Handing an installer file to the desktop's default application (GIO), in a
// private desktop database: with no application for its type the hand-over
// fails with the installer's text; with one, that application gets the file.
// Needs no display.

#include "harness/wait.h"
#include "platform/launch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

fs::path make_home()
{
    std::string pattern = (fs::temp_directory_path() / "valdora-default-handler-XXXXXX").string();
    fs::path home = mkdtemp(pattern.data());
    for (auto folder : { "data/applications", "config", "system-data", "system-config" })
        fs::create_directories(home / folder);
    return home;
}

// GIO reads the desktop database folders once, at its first use: they are
// set before that.
fs::path use_private_database()
{
    fs::path folder = make_home();
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (folder / "system-data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (folder / "system-config").c_str(), 1);
    return folder;
}

std::string read_file(fs::path const& path)
{
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

TEST(DefaultHandler, NoApplicationThenTheRegisteredOne)
{
    fs::path const home = use_private_database();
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
        _exit(!refused.ok() && refused.error() == "no application is associated with the installer" ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "with no application the hand-over did not fail with its text";

    // An application for every type the file could be taken for, made the default.
    fs::path const record = home / "opened";
    fs::path const opener = home / "opener";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << ".part'\nmv '" << record.string() << ".part' '"
                          << record.string() << "'\n";
    chmod(opener.c_str(), 0700);
    char const* types = "application/octet-stream;application/x-msdownload;application/x-msdos-program;application/x-ms-dos-executable;application/vnd.microsoft.portable-executable;";
    std::ofstream(home / "data/applications/test-installer-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test installer opener\nExec=" << opener.string() << " %f\nMimeType=" << types << "\n";
    std::ofstream(home / "config/mimeapps.list") << "[Default Applications]\n"
                                                 << "application/octet-stream=test-installer-opener.desktop\n"
                                                 << "application/x-msdownload=test-installer-opener.desktop\n"
                                                 << "application/x-msdos-program=test-installer-opener.desktop\n"
                                                 << "application/x-ms-dos-executable=test-installer-opener.desktop\n"
                                                 << "application/vnd.microsoft.portable-executable=test-installer-opener.desktop\n";
    auto opened = valdora::platform::open_with_default_handler(installer.string());
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_TRUE(desktop::eventually([&] { return fs::exists(record); })) << "the application was not started";
    EXPECT_EQ(read_file(record), installer.string() + "\n");
    fs::remove_all(home);
}

}
