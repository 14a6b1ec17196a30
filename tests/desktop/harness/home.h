// The per-user folders of one simulated player, kept across launcher starts:
// XDG configuration, data, cache and state folders, a private runtime folder (0700),
// a temporary folder, and a recording default handler for http, https and
// mailto (every address the desktop would open lands in `opened()` instead of
// a browser), also for files of a type a test names. Removed when the Home
// goes: declare it before the processes that use it. `processes()` finds
// every process of the player, also those the test did not start (the
// launcher an installer started); a PlayerProcesses ends them all.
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
        for (auto folder : { "config", "data/applications", "cache", "state", "run", "tmp", "logs" })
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
    fs::path state_home() const { return m_path / "state"; }
    // The launcher's support log.
    fs::path support_log() const { return state_home() / "valdora" / "launcher.log"; }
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

    // Makes the recording handler the default for files of a content type
    // too (such as "application/vnd.debian.binary-package"): the path of a
    // file handed to the desktop lands in opened().
    void record_files_of_type(std::string const& type) const
    {
        std::ofstream(m_path / "data/applications/valdora-file-recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=File recorder\nExec=" << (m_path / "record-link").string() << " %f\n"
            << "MimeType=" << type << ";\nNoDisplay=true\n";
        std::ofstream(config() / "mimeapps.list", std::ios::app) << type << "=valdora-file-recorder.desktop\n";
    }

    // The player's processes that still run: every process whose environment
    // names this Home's runtime folder (what the test started, and what those
    // started in turn: an installer, the launcher an installer started).
    std::vector<pid_t> processes() const { return processes_with_environment("XDG_RUNTIME_DIR=" + runtime().string()); }

    // The environment of a program of this user.
    Environment environment() const
    {
        return {
            { "XDG_CONFIG_HOME", config().string() },
            { "XDG_DATA_HOME", data().string() },
            { "XDG_CACHE_HOME", cache().string() },
            { "XDG_STATE_HOME", state_home().string() },
            { "XDG_RUNTIME_DIR", runtime().string() },
            { "TMPDIR", temporary().string() },
        };
    }

private:
    fs::path m_path;
};

// Ends every process of a Home's player when it goes, also those that are no
// child of the test, and fails the test if one outlives that. Declare it
// after the Home and before anything that starts programs.
class PlayerProcesses {
public:
    explicit PlayerProcesses(Home const& home)
        : m_home(home)
    {
    }
    ~PlayerProcesses()
    {
        // Again and again: one may be starting another meanwhile.
        bool const ended = eventually([&] {
            auto const left = m_home.processes();
            for (pid_t pid : left)
                kill(pid, SIGKILL);
            return left.empty();
        },
            10s);
        EXPECT_TRUE(ended) << "a process of the player outlived the test";
    }
    PlayerProcesses(PlayerProcesses const&) = delete;
    PlayerProcesses& operator=(PlayerProcesses const&) = delete;

private:
    Home const& m_home;
};

}
