/*
 * Reads a small file whole and writes one by way of a temporary file that is moved over the
 * target. The share flags of the reader let place_file replace a file that is still being read.
 */
#include "platform/win/files_win.h"

#include "platform/win/text_win.h"

#include <windows.h>

#include <random>

namespace valdora::platform::win {

std::optional<std::string> read_small_file(std::string const& path, std::size_t limit)
{
    // Opens a link itself rather than its target, so that the attribute check below can see and
    // refuse it.
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<std::string> content;
    BY_HANDLE_FILE_INFORMATION information {};
    // Checked on the open handle, so what is checked is what is read. With a limit of 4096, a file
    // of 4096 bytes is read and one of 4097 is not.
    if (GetFileInformationByHandle(file, &information) && !(information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        && information.nFileSizeHigh == 0 && information.nFileSizeLow <= limit) {
        std::string bytes(information.nFileSizeLow, '\0');
        DWORD read = 0;
        // An empty file gives an empty string, not nullopt; a short read gives nullopt.
        if (bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size()))
            content = std::move(bytes);
    }
    CloseHandle(file);
    return content;
}

Result<bool> place_file(std::string const& path, std::string_view bytes, Existing existing)
{
    std::wstring const target = wide(path);
    std::size_t const separator = target.find_last_of(L"\\/");
    std::wstring const folder = separator == std::wstring::npos ? L"" : target.substr(0, separator + 1);
    std::wstring const name = target.substr(separator == std::wstring::npos ? 0 : separator + 1);
    // Hidden, and a name no one else's file has: made new, never opened.
    std::random_device source;
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    // Only a name already taken is tried again, with a new number, and attempt 100 is the last;
    // other errors end at once.
    for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder + L"." + name + L"-" + std::to_wstring(source() % 1000000);
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 100))
            return Error { system_message(GetLastError()) };
    }
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size() && FlushFileBuffers(file);
    // Taken before CloseHandle, which may overwrite the last error.
    DWORD failure = ok ? ERROR_SUCCESS : GetLastError();
    // The file was opened without sharing, so it must be closed before it can be moved.
    CloseHandle(file);
    bool placed = false;
    if (ok) {
        // Without the replace flag the move itself fails on an existing target, so no separate
        // check can be overtaken by another program.
        DWORD const flags = MOVEFILE_WRITE_THROUGH | (existing == Existing::replace ? MOVEFILE_REPLACE_EXISTING : 0);
        placed = MoveFileExW(temporary.c_str(), target.c_str(), flags);
        failure = placed ? ERROR_SUCCESS : GetLastError();
    }
    if (placed)
        return true;
    DeleteFileW(temporary.c_str());
    if (ok && existing == Existing::keep && (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS))
        return false;
    return Error { system_message(failure) };
}

}
