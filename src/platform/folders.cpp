#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace valdora::platform {

namespace {

// A relative value is ignored, as the XDG base-directory rules say.
std::string absolute_environment_path(char const* name)
{
    char const* value = std::getenv(name);
    if (!value || value[0] != '/')
        return {};
    return value;
}

std::string home_folder()
{
    std::string home = absolute_environment_path("HOME");
    if (!home.empty())
        return home;
    if (passwd const* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    return {};
}

}

Result<std::string> configuration_folder(std::string_view application_identifier)
{
    std::string base = absolute_environment_path("XDG_CONFIG_HOME");
    if (base.empty()) {
        std::string home = home_folder();
        if (home.empty())
            return Error { "no home folder" };
        base = home + "/.config";
    }
    return base + "/" + std::string(application_identifier);
}

}
