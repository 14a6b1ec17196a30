// The per-user folders of one simulated player, kept across launcher starts:
// XDG configuration, data and cache folders, a private runtime folder (0700),
// a temporary folder, and a recording default handler for http, https and
// mailto (every address the desktop would open lands in `opened()` instead of
// a browser). Removed when the Home goes: declare it before the processes
// that use it.
#pragma once

#include "harness/process.h"

#include "config/config.h"

#include <sys/stat.h>

namespace desktop {

class Home {
public:
    Home()
    {
        static int count = 0;
        m_path = fs::temp_directory_path() / ("valdora-test-" + std::to_string(getpid()) + "-" + std::to_string(count++));
        fs::remove_all(m_path);
        for (auto folder : { "config", "data/applications", "cache", "run", "tmp", "logs" })
            fs::create_directories(m_path / folder);
        chmod(runtime().c_str(), 0700);

        fs::path recorder = m_path / "record-link";
        std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened_log().string() << "'\n";
        fs::permissions(recorder, fs::perms::owner_all);
        std::ofstream(m_path / "data/applications/valdora-recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string() << " %u\n"
            << "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\nNoDisplay=true\n";
        std::ofstream(m_path / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=valdora-recorder.desktop\n"
            << "x-scheme-handler/https=valdora-recorder.desktop\nx-scheme-handler/mailto=valdora-recorder.desktop\n";
    }
    ~Home() { fs::remove_all(m_path); }
    Home(Home const&) = delete;
    Home& operator=(Home const&) = delete;

    fs::path const& path() const { return m_path; }
    fs::path config() const { return m_path / "config"; }
    fs::path data() const { return m_path / "data"; }
    fs::path cache() const { return m_path / "cache"; }
    fs::path runtime() const { return m_path / "run"; }
    fs::path temporary() const { return m_path / "tmp"; }
    fs::path logs() const { return m_path / "logs"; }

    // The launcher's own configuration folder and its window-state file.
    fs::path configuration_folder() const { return config() / std::string(valdora::config::application_identifier); }
    fs::path state_file() const { return configuration_folder() / "window-state.json"; }
    std::string state_text() const { return read_file(state_file()); }
    json state() const { return json::parse(state_text(), nullptr, false); }
    void write_state(std::string const& text) const
    {
        fs::create_directories(state_file().parent_path());
        std::ofstream(state_file(), std::ios::binary) << text;
    }

    // What the default handler was given, one address a line, in order.
    fs::path opened_log() const { return m_path / "opened.log"; }
    std::vector<std::string> opened() const
    {
        std::vector<std::string> lines;
        std::ifstream log(opened_log());
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }

    // The environment of a program of this user.
    Environment environment() const
    {
        return {
            { "XDG_CONFIG_HOME", config().string() },
            { "XDG_DATA_HOME", data().string() },
            { "XDG_CACHE_HOME", cache().string() },
            { "XDG_RUNTIME_DIR", runtime().string() },
            { "TMPDIR", temporary().string() },
        };
    }

private:
    fs::path m_path;
};

}
