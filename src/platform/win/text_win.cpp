/*
 * Converts text between UTF-8 and UTF-16 in two passes, one to measure and one to fill, and turns
 * system error codes into UTF-8 messages through the same conversion.
 */
#include "platform/win/text_win.h"

#include <windows.h>

namespace valdora::platform::win {

std::wstring wide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    // The length is passed explicitly, so the view needs no terminator and the size counts none.
    // Empty text has returned already, as the call rejects a length of 0.
    int const size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), result.data(), size);
    return result;
}

std::string utf8(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    int const size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), result.data(), size, nullptr, nullptr);
    return result;
}

std::string system_message(unsigned long code)
{
    wchar_t* text = nullptr;
    DWORD const length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length ? std::wstring(text, length) : L"";
    LocalFree(text);
    // System messages usually end in a full stop and a line break; removing them lets the text
    // stand inside a longer line.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.' || message.back() == L' '))
        message.pop_back();
    return message.empty() ? "system error " + std::to_string(code) : utf8(message);
}

}
