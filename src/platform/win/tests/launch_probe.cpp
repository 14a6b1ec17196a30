// Started by the launch test: writes the arguments it read, one a line in
// UTF-8, to the file its first argument names (whole, by a rename), then
// whether it has standard handles.
#include "platform/win/text_win.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

int main()
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count < 2)
        return 2;
    std::wstring const record = arguments[1];
    std::string text;
    for (int i = 2; i < count; ++i)
        text += valdora::platform::win::utf8(arguments[i]) + "\n";
    LocalFree(arguments);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    text += output && output != INVALID_HANDLE_VALUE ? "output\n" : "no output\n";

    std::wstring const partial = record + L".partial";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    bool const ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    CloseHandle(file);
    if (!ok || !MoveFileExW(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 4;
    return 0;
}
