// The support log: a short account of each run a player can send to support
// (start, settings in use, site and update outcomes, the installer hand-over).
// It never holds cookies, keys or page content.
//
// Lines are appended (O_APPEND, on Windows append-only access, so the
// installer may add its own lines to the same file); before a line would take
// the file past its limit, the file becomes "<name>.1" (replacing an older
// one) and a new one is begun: at most two files are kept. Thread-safe.
#pragma once

#include "common/result.h"

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

namespace valdora::platform {

class SupportLog {
public:
    static constexpr std::uint64_t default_limit = 1024 * 1024;

    // `folder` must already be a private folder (make_private_folder).
    SupportLog(std::string folder, std::string name, std::uint64_t limit = default_limit);
    ~SupportLog();
    SupportLog(SupportLog const&) = delete;
    SupportLog& operator=(SupportLog const&) = delete;

    // Appends "<UTC time, ISO 8601> <text>" as one line; line breaks in
    // `text` become spaces. Failures to write are ignored: the log is never
    // a reason for the launcher to stop.
    void write(std::string_view text);
    void write(std::string_view text, std::time_t when);

    std::string path() const { return m_folder + "/" + m_name; }

private:
    // Each system's file handling (support_log_posix.cpp, win/support_log_win.cpp).
    void rotate_if_needed(std::size_t adding);
    bool open_file();
    bool is_open() const;
    void append(std::string_view line);

    std::mutex m_mutex;
    std::string m_folder;
    std::string m_name;
    std::uint64_t m_limit;
#ifdef _WIN32
    void* m_file { nullptr }; // the open file's handle
#else
    int m_fd { -1 };
#endif
};

// The program's one log, "launcher.log" in `folder` (made private first).
// Until it is opened, or when the folder is refused, lines go nowhere.
Result<void> open_support_log(std::string const& folder);
void log_line(std::string_view text);

}
