// The support log on Windows: the file opened for appending only, so each
// write lands whole at its end whoever else appends; renamed aside while
// open, which the sharing mode allows.
#include "platform/support_log.h"

#include "platform/win/text_win.h"

#include <windows.h>

#include <utility>

namespace valdora::platform {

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

bool SupportLog::is_open() const
{
    return m_file != nullptr;
}

void SupportLog::append(std::string_view line)
{
    // One write call per line, so lines of two writers never interleave.
    DWORD written = 0;
    (void)WriteFile(m_file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}
