#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// $<variable> when absolute, else the home folder followed by `fallback`.
Result<std::string> base_folder(char const* variable, std::string_view fallback)
{
    std::string base = absolute_environment_path(variable);
    if (!base.empty())
        return base;
    std::string home = home_folder();
    if (home.empty())
        return Error { "no home folder" };
    return home + std::string(fallback);
}

Result<std::string> inside(Result<std::string> base, std::string_view name)
{
    if (!base)
        return base;
    return *base + "/" + std::string(name);
}

}

Result<std::string> configuration_folder(std::string_view application_identifier)
{
    return inside(base_folder("XDG_CONFIG_HOME", "/.config"), application_identifier);
}

Result<std::string> cache_folder(std::string_view application_identifier)
{
    return inside(base_folder("XDG_CACHE_HOME", "/.cache"), application_identifier);
}

Result<std::string> state_folder(std::string_view name)
{
    return inside(base_folder("XDG_STATE_HOME", "/.local/state"), name);
}

Result<void> make_private_folder(std::string const& path)
{
    if (path.empty() || path[0] != '/')
        return Error { "not an absolute path: " + path };
    // Parents first, each made private when this makes it; existing ones
    // are left as they are.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string const parent = path.substr(0, slash);
        if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
            return Error { "cannot create " + parent + ": " + std::strerror(errno) };
    }
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Error { "cannot create " + path + ": " + std::strerror(errno) };
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return Error { "cannot read " + path + ": " + std::strerror(errno) };
    if (!S_ISDIR(status.st_mode) || status.st_uid != getuid() || (status.st_mode & (S_IWGRP | S_IWOTH)))
        return Error { path + " is not a private folder of this user" };
    return {};
}

}
