// Test-only program: records the version it was built as and the arguments
// Windows gives it, so that tests can see how a hand-over or an installer
// started it. It stands in for the installer in the hand-over tests and for
// the launcher in the installer's tests.
//
// The record goes to the file named by VALDORA_PROBE_RECORD, else to
// "probe-record.txt" in the player's roaming data folder of the program
// (which the installer must leave alone): one block per start, appended,
//   version=<version>
//   arg=<each argument, UTF-8>
//   end
#include "config/config.h"
#include "platform/win/folders_win.h"
#include "platform/win/text_win.h"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <string>

int main()
{
    using valdora::platform::win::utf8;
    using valdora::platform::win::wide;

    std::wstring record;
    wchar_t named[4096];
    DWORD const length = GetEnvironmentVariableW(L"VALDORA_PROBE_RECORD", named, 4096);
    if (length > 0 && length < 4096) {
        record = named;
    } else {
        auto folder = valdora::platform::win::roaming_folder(valdora::config::application_identifier);
        if (!folder)
            return 2;
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(wide(*folder)), ignored);
        record = wide(*folder) + L"\\probe-record.txt";
    }

    std::string block = "version=" VALDORA_PROBE_VERSION "\n";
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; arguments && i < count; ++i)
        block += "arg=" + utf8(arguments[i]) + "\n";
    LocalFree(arguments);
    block += "end\n";

    // One write of the whole block: a reader never sees half of it.
    HANDLE file = CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    bool const complete = WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) && written == block.size();
    CloseHandle(file);
    return complete ? 0 : 4;
}
