// The support log's lines and the program's one log; the file handling is
// each system's (support_log_posix.cpp, win/support_log_win.cpp).
#include "platform/support_log.h"

#include "platform/folders.h"

#include <atomic>
#include <utility>

namespace valdora::platform {

namespace {

std::string iso_time(std::time_t when)
{
    std::tm parts {};
#ifdef _WIN32
    gmtime_s(&parts, &when);
#else
    gmtime_r(&when, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}

SupportLog::SupportLog(std::string folder, std::string name, std::uint64_t limit)
    : m_folder(std::move(folder))
    , m_name(std::move(name))
    , m_limit(limit)
{
}

void SupportLog::write(std::string_view text)
{
    write(text, std::time(nullptr));
}

void SupportLog::write(std::string_view text, std::time_t when)
{
    std::string line = iso_time(when) + " ";
    for (char c : text)
        line += c == '\n' || c == '\r' ? ' ' : c;
    line += '\n';

    std::lock_guard lock(m_mutex);
    rotate_if_needed(line.size());
    if (!is_open() && !open_file())
        return;
    append(line);
}

namespace {

// Set once at start; read by any thread afterwards.
std::atomic<SupportLog*> the_log { nullptr };

}

Result<void> open_support_log(std::string const& folder)
{
    if (auto made = make_private_folder(folder); !made)
        return made;
    if (the_log.load())
        return {};
    // Lives until the process ends.
    the_log.store(new SupportLog(folder, "launcher.log"));
    return {};
}

void log_line(std::string_view text)
{
    if (SupportLog* log = the_log.load())
        log->write(text);
}

}
