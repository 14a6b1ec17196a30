// A desktop database of a test's own (GIO): the XDG data and configuration
// folders point into a new temporary folder, so only the applications a test
// registers there are known, and which one is the default for a type is the
// test's choice. GIO reads these folders once, at its first use in a process:
// a test sets them up before that.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

namespace valdora::test_support {

class PrivateDesktopDatabase {
public:
    // With `system_types`, the system's database of content types is seen
    // (a type is then known by its name and its first bytes).
    explicit PrivateDesktopDatabase(bool system_types = false)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "valdora-desktop-database-XXXXXX").string();
        m_home = mkdtemp(pattern.data());
        for (auto folder : { "data/applications", "config", "system-data", "system-config" })
            std::filesystem::create_directories(m_home / folder);
        if (system_types)
            std::filesystem::create_directory_symlink("/usr/share/mime", m_home / "system-data/mime");
        setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (m_home / "system-data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_home / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (m_home / "system-config").c_str(), 1);
    }
    ~PrivateDesktopDatabase()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }
    PrivateDesktopDatabase(PrivateDesktopDatabase const&) = delete;
    PrivateDesktopDatabase& operator=(PrivateDesktopDatabase const&) = delete;

    std::filesystem::path const& home() const { return m_home; }

    // Registers an application that writes the files it is given, one a line,
    // to `record` (whole, by a rename), and makes it the default for `types`.
    void register_recorder(std::filesystem::path const& record, std::initializer_list<char const*> types) const
    {
        std::filesystem::path const opener = m_home / "opener";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << ".part'\nmv '" << record.string() << ".part' '"
                              << record.string() << "'\n";
        chmod(opener.c_str(), 0700);
        std::string mime_types;
        std::string defaults = "[Default Applications]\n";
        for (char const* type : types) {
            mime_types += std::string(type) + ";";
            defaults += std::string(type) + "=test-recorder.desktop\n";
        }
        std::ofstream(m_home / "data/applications/test-recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test recorder\nExec=" << opener.string() << " %f\nMimeType=" << mime_types << "\n";
        std::ofstream(m_home / "config/mimeapps.list") << defaults;
    }

private:
    std::filesystem::path m_home;
};

}
