// Starting other programs on Windows: the command line a program reads back
// as the arguments it was given.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace valdora::platform::win {

// `argument` in double quotes, escaped so that CommandLineToArgvW (and the C
// runtime's own reading) gives it back unchanged.
std::wstring command_line_argument(std::wstring_view argument);

// The program's path in quotes, then each argument as above, one space apart.
std::wstring command_line(std::wstring_view program, std::span<std::string const> arguments);

}
