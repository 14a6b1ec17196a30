// The program's version (the VALDORA_VERSION build setting), reported to pages
// and compared by the updater. It is defined in one generated source file, so
// a build at another version recompiles that file alone and relinks.
#pragma once

#include <string_view>

namespace valdora::config {

extern std::string_view const version;

}
