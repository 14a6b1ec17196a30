// A player without the web view runtime: the program says what is missing and
// where Microsoft offers it, in a message box and on the standard error, and
// ends with its ordinary failure status once the player closes the box.
#include "platform/win/runtime_win.h"
#include "platform/win/text_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace valdora::platform::win {
namespace {

using namespace std::chrono_literals;

std::filesystem::path own_folder()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, length)).parent_path();
}

struct Search {
    DWORD process;
    HWND found;
};

// A dialog box (the message box's class) of the process.
BOOL CALLBACK find_dialog(HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<Search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[64] {};
    GetClassNameW(window, name, 64);
    if (process == search.process && std::wstring_view(name) == L"#32770" && IsWindowVisible(window)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

// The texts of the box's controls, asked of the other process.
BOOL CALLBACK collect_text(HWND window, LPARAM data)
{
    wchar_t text[4096] {};
    DWORD_PTR length = 0;
    if (SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 10000, &length))
        *reinterpret_cast<std::wstring*>(data) += std::wstring(text, length) + L"\n";
    return TRUE;
}

// Starts `program` with `arguments`, waits for its message box, reads it,
// closes it, and checks how the program ends and what it wrote.
void expect_missing_runtime_told(std::wstring const& program, std::wstring const& arguments)
{
    SCOPED_TRACE(utf8(program));
    auto const folder = std::filesystem::temp_directory_path() / ("shell-runtime-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    auto const error_file = folder / "stderr.txt";
    SECURITY_ATTRIBUTES inherit { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE error_handle = CreateFileW(error_file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(error_handle, INVALID_HANDLE_VALUE);

    std::wstring command_line = L"\"" + program + L"\"" + arguments;
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = error_handle;
    startup.hStdError = error_handle;
    PROCESS_INFORMATION process {};
    ASSERT_TRUE(CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.wstring().c_str(), &startup, &process));
    CloseHandle(error_handle);
    struct Ending {
        PROCESS_INFORMATION& process;
        ~Ending()
        {
            // Only a failed test leaves it running.
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(process.hProcess, 9);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
    } ending { process };

    // The box, within a generous deadline.
    Search search { process.dwProcessId, nullptr };
    auto const deadline = std::chrono::steady_clock::now() + 60s;
    while (!search.found && std::chrono::steady_clock::now() < deadline && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(search.found, nullptr) << "no message box";
    std::wstring shown;
    EnumChildWindows(search.found, collect_text, reinterpret_cast<LPARAM>(&shown));
    EXPECT_NE(shown.find(L"Microsoft Edge WebView2 Runtime"), std::wstring::npos) << utf8(shown);
    EXPECT_NE(shown.find(L"https://developer.microsoft.com/microsoft-edge/webview2/"), std::wstring::npos) << utf8(shown);

    // The player closes it; the program ends on its own, with its failure status.
    PostMessageW(search.found, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 1u);

    std::ifstream file(error_file, std::ios::binary);
    std::string const written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("Microsoft Edge WebView2 Runtime"), std::string::npos) << written;
    EXPECT_NE(written.find("error while running Valdora: the Microsoft Edge WebView2 Runtime is not installed"), std::string::npos) << written;
    file.close();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST(RuntimeWindows, MissingRuntimeIsTold)
{
    if (auto version = web_view_runtime_version())
        GTEST_SKIP() << "this system has the web view runtime " << *version;

    std::string const text(missing_runtime_text);
    for (char const* needed : { "Microsoft Edge WebView2 Runtime", "https://developer.microsoft.com/microsoft-edge/webview2/" })
        EXPECT_NE(text.find(needed), std::string::npos) << needed;

    // The shell started as the program starts it, then the program itself
    // where this build has it.
    expect_missing_runtime_told((own_folder() / VALDORA_SHELL_PROBE).wstring(),
        L" org.example.shell-runtime-test-" + std::to_wstring(GetCurrentProcessId()));
#ifdef VALDORA_PROGRAM
    expect_missing_runtime_told((own_folder() / VALDORA_PROGRAM).lexically_normal().wstring(), L"");
#endif
}

}
}
