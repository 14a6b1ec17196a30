/*
 * Converts text between UTF-8 and UTF-16, asking Windows for the length first and then filling a
 * string of exactly that size.
 */
#include "site/win/text.h"

#include <windows.h>

namespace valdora::site::win {

std::wstring wide(std::string_view utf8)
{
    // Windows treats a zero length as an error, so empty text returns early.
    if (utf8.empty())
        return {};
    int const length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), result.data(), length);
    return result;
}

std::string narrow(std::wstring_view utf16)
{
    if (utf16.empty())
        return {};
    // The explicit input length keeps a terminator out of the count, and a view need not have one.
    // A failed count gives an empty string.
    int const length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), result.data(), length, nullptr, nullptr);
    return result;
}

}
