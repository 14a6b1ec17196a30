// UTF-8, the program's text, to and from UTF-16, the Windows interfaces' own.
#pragma once

#include <string>
#include <string_view>

namespace valdora::site::win {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}
