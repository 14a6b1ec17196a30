// A build without the toolkit (the sanitizer and fuzzing builds) has no
// desktop whose default application could open a file.
#include "platform/launch.h"

namespace valdora::platform {

Result<bool> open_with_default_handler(std::string const&)
{
    return Error { "no desktop to open the file with in this build" };
}

}
