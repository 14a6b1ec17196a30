// UTF-8, the program's text, to and from UTF-16, Windows' own.
#pragma once

#include <string>
#include <string_view>

namespace valdora::platform::win {

// Invalid input becomes U+FFFD, as Windows converts it.
std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view wide);

// The system's text for an error code (GetLastError()), without the final
// full stop; "system error N" where it has none.
std::string system_message(unsigned long code);

}
