// The window-state file on Windows: replaced whole (a flushed temporary file
// moved over it), never read or written through a link, and left alone while
// another process holds a lock on it.
#include "game/window_state.h"

#include "platform/win/text_win.h"

#include <windows.h>

#include <filesystem>
#include <random>

namespace valdora::game {

namespace {

using platform::win::utf8;
using platform::win::wide;

std::string failure(std::string const& what, DWORD code = GetLastError())
{
    return what + ": " + platform::win::system_message(code);
}

struct Handle {
    HANDLE handle;
    ~Handle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

// Whether another process holds a lock on any of the file. When none does,
// the file keeps a shared lock of ours until it is closed, so a cooperating
// writer waits for our read or our replacement.
bool locked_for_writing(HANDLE file)
{
    OVERLAPPED whole {};
    return !LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole);
}

// The name is looked at, not what a link there points to.
HANDLE open_for_reading(std::wstring const& path)
{
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool plain_file(HANDLE file, std::uint64_t& size)
{
    BY_HANDLE_FILE_INFORMATION information {};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information)
        || (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return true;
}

}

Result<void> save_window_state(std::string const& path, WindowStateTable const& table, SaveOptions options)
{
    std::filesystem::path const target(wide(path));
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error)
        return Error { "cannot create " + utf8(target.parent_path().wstring()) + ": " + error.message() };

    // A link is replaced like a file; its target is neither locked nor written.
    Handle existing { open_for_reading(target.wstring()) };
    if (existing.handle != INVALID_HANDLE_VALUE && locked_for_writing(existing.handle))
        return Error { path + " is locked by another process" };

    std::string const text = format_window_state(table);
    std::wstring const prefix = wide(unfinished_save_prefix(path));
    static constexpr wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = prefix;
        for (int i = 0; i < 6; ++i)
            temporary += letters[source() % (std::size(letters) - 1)];
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 100))
            return Error { failure("cannot create a temporary file beside " + path) };
    }
    auto fail = [&](std::string const& what) {
        Error result { failure(what) };
        CloseHandle(file);
        DeleteFileW(temporary.c_str());
        return result;
    };
    // A line at a time: the file is a few lines long.
    for (std::size_t done = 0; done < text.size();) {
        std::size_t const line_end = text.find('\n', done);
        std::size_t const end = line_end == std::string::npos ? text.size() : line_end + 1;
        DWORD written = 0;
        if (!WriteFile(file, text.data() + done, static_cast<DWORD>(end - done), &written, nullptr) || written == 0)
            return fail("cannot write " + utf8(temporary));
        done += written;
        if (done == end && options.after_line_for_testing)
            options.after_line_for_testing();
    }
    // The new text must be on the disk before it takes the old file's name.
    if (!FlushFileBuffers(file))
        return fail("cannot flush " + utf8(temporary));
    CloseHandle(file);
    // The shared lock of ours goes with the file it was on.
    CloseHandle(std::exchange(existing.handle, INVALID_HANDLE_VALUE));
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Error result { failure("cannot replace " + path) };
        DeleteFileW(temporary.c_str());
        return result;
    }
    return {};
}

LoadedWindowState read_window_state_file(std::string const& path)
{
    Handle file { open_for_reading(wide(path)) };
    std::uint64_t size = 0;
    if (file.handle == INVALID_HANDLE_VALUE || !plain_file(file.handle, size) || size > max_window_state_file_size)
        return {};
    if (locked_for_writing(file.handle))
        return { .locked = true };
    std::string text(static_cast<std::size_t>(size), '\0');
    DWORD read = 0;
    if (!text.empty() && (!ReadFile(file.handle, text.data(), static_cast<DWORD>(text.size()), &read, nullptr) || read != text.size()))
        return {};
    return { .table = parse_window_state(text) };
}

}
