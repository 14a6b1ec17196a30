// The shell's "open" action: the default handler of an address, or a program
// started as the user would start it.
#pragma once

#include "common/result.h"

#include <cstdint>
#include <string>

namespace valdora::platform::win {

// Opens `file` (a path or an address) with the "open" action, shown
// normally; `parameters` go to a program as its command line. Returns once
// the shell has started it.
Result<void> shell_open(std::string const& file, std::string const& parameters = {});

// The text of a failure of ShellExecuteW (a return value of 32 or less).
std::string shell_execute_failure(std::intptr_t code);

}
