// Per-user folders of the program, as this platform names them.
#pragma once

#include "common/result.h"

#include <string>
#include <string_view>

namespace valdora::platform {

// The application's configuration folder: the per-user configuration folder
// ($XDG_CONFIG_HOME, else ~/.config) followed by the application identifier.
// Fails when neither the variable nor a home folder is known. The folder may
// not exist yet.
Result<std::string> configuration_folder(std::string_view application_identifier);

// The application's cache folder: the per-user cache folder
// ($XDG_CACHE_HOME, else ~/.cache) followed by the application identifier.
// The folder may not exist yet.
Result<std::string> cache_folder(std::string_view application_identifier);

// The per-user state folder ($XDG_STATE_HOME, else ~/.local/state) followed
// by `name`: where logs and records that outlive a run belong. The folder
// may not exist yet.
Result<std::string> state_folder(std::string_view name);

// Makes `path` (and any missing parent) with mode 0700 when it is missing,
// then accepts it only when it is a real folder (not a link) of this user
// that no one else can write in: another user could otherwise swap what the
// program writes or runs there.
Result<void> make_private_folder(std::string const& path);

}
