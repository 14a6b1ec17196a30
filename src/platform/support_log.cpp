#include "platform/support_log.h"

#include "platform/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <utility>

namespace valdora::platform {

namespace {

std::string iso_time(std::time_t when)
{
    std::tm parts {};
    gmtime_r(&when, &parts);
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

SupportLog::~SupportLog()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool SupportLog::open_file()
{
    // Never through a link: the folder is private, but a link left in it
    // must not send the lines elsewhere.
    m_fd = ::open(path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    return m_fd >= 0;
}

void SupportLog::rotate_if_needed(std::size_t adding)
{
    struct stat status {};
    // The size of the file now under the name: another writer (the
    // installer) may have appended, or rotated it, meanwhile.
    if (lstat(path().c_str(), &status) != 0) {
        if (m_fd >= 0)
            close(std::exchange(m_fd, -1));
        return;
    }
    if (static_cast<std::uint64_t>(status.st_size) + adding <= m_limit)
        return;
    std::string const older = path() + ".1";
    (void)rename(path().c_str(), older.c_str());
    if (m_fd >= 0)
        close(std::exchange(m_fd, -1));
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
    if (m_fd < 0 && !open_file())
        return;
    // One write call per line, so lines of two writers never interleave.
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t written = ::write(m_fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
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
