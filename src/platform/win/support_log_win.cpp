// The support log on Windows: the file opened for appending only, so each
// write lands whole at its end whoever else appends; renamed aside while
// open, which the sharing mode allows.
#include "platform/support_log.h"

#include "platform/folders.h"
#include "platform/win/text_win.h"

#include <windows.h>

#include <atomic>
#include <utility>

namespace valdora::platform {

namespace {

std::string iso_time(std::time_t when)
{
    std::tm parts {};
    gmtime_s(&parts, &when);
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
    if (m_file)
        CloseHandle(m_file);
}

bool SupportLog::open_file()
{
    // Never through a link: the folder is private, but a link left in it
    // must not send the lines elsewhere.
    HANDLE file = CreateFileW(win::wide(path()).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information {};
    if (!GetFileInformationByHandle(file, &information) || (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(file);
        return false;
    }
    m_file = file;
    return true;
}

void SupportLog::rotate_if_needed(std::size_t adding)
{
    // The size of the file now under the name: another writer (the
    // installer) may have appended, or rotated it, meanwhile.
    WIN32_FILE_ATTRIBUTE_DATA status {};
    std::wstring const current = win::wide(path());
    if (!GetFileAttributesExW(current.c_str(), GetFileExInfoStandard, &status)) {
        if (m_file)
            CloseHandle(std::exchange(m_file, nullptr));
        return;
    }
    std::uint64_t const size = (static_cast<std::uint64_t>(status.nFileSizeHigh) << 32) | status.nFileSizeLow;
    if (size + adding <= m_limit)
        return;
    std::wstring const older = current + L".1";
    (void)MoveFileExW(current.c_str(), older.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (m_file)
        CloseHandle(std::exchange(m_file, nullptr));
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
    if (!m_file && !open_file())
        return;
    // One write call per line, so lines of two writers never interleave.
    DWORD written = 0;
    (void)WriteFile(m_file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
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
