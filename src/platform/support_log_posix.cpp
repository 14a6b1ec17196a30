// The support log's file on POSIX systems: opened with O_APPEND, so each
// line lands whole at the end whoever else appends.
#include "platform/support_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace valdora::platform {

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

bool SupportLog::is_open() const
{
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

void SupportLog::append(std::string_view line)
{
    // One write call per line, so lines of two writers never interleave.
    while (!line.empty()) {
        ssize_t written = ::write(m_fd, line.data(), line.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        line.remove_prefix(static_cast<std::size_t>(written));
    }
}

}
