#include "platform/launch.h"
#include "platform/win/launch_win.h"

#include "platform/win/shell_open_win.h"
#include "platform/win/text_win.h"

#include <windows.h>
#include <shellapi.h>

namespace valdora::platform {

namespace win {

std::wstring command_line_argument(std::wstring_view argument)
{
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each
        // is doubled and the quote escaped.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Before the closing quote, too.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::wstring command_line(std::wstring_view program, std::span<std::string const> arguments)
{
    // The program's name is read up to its closing quote, without escapes;
    // a path holds no quotes.
    std::wstring line = L"\"" + std::wstring(program) + L"\"";
    for (auto const& argument : arguments)
        line += L" " + command_line_argument(wide(argument));
    return line;
}

}

Result<void> start_detached(std::string const& path, std::span<std::string const> arguments)
{
    std::wstring const program = win::wide(path);
    if (program.find(L'"') != std::wstring::npos)
        return Error { "the program could not be started: a quote in its path" };
    std::wstring line = win::command_line(program, arguments);
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    // No console, no handles of this process, a process group of its own
    // (this one's Ctrl+C and Ctrl+Break do not reach it); the program's
    // path is given, never searched for.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
            DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process)) {
        return Error { "the program could not be started: " + win::system_message(GetLastError()) };
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

// start_detached_reporting is not on Windows: the report pipe belongs to the
// per-user installer of Linux; the setup program is started by the shell.

Result<bool> open_with_default_handler(std::string const& path)
{
    auto const code = reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, L"open", win::wide(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (code > 32)
        return true;
    // The system's answer that nothing opens this type, not a failure.
    if (code == SE_ERR_NOASSOC)
        return false;
    return Error { win::shell_execute_failure(code) };
}

}
