// The game window as the platform-neutral program sees it: its start address,
// its settings, and the game page script filled in for it.
#pragma once

#include "common/result.h"
#include "platform/opener.h"
#include "platform/shell.h"
#include "url/url.h"

#include <string>
#include <string_view>

namespace valdora::game {

// Both windows' background, the launcher page's own colour: what shows
// before a page paints.
inline constexpr platform::Colour window_background { 23, 13, 51, 255 };

// Appended to the site origin: the game page, opening on its adventure route.
inline constexpr std::string_view game_route = "/game#/aventura";

// The game page script template with its three placeholders filled in: the
// launcher version and the platform name inside string literals, the desktop
// flag as a boolean literal. The values are inserted as they are.
std::string fill_game_page_script(std::string_view launcher_version, std::string_view platform, bool desktop);

// The template filled with this program's values: its version, "windows", true.
std::string game_page_script();

// Every setting of a new game window. Its link rules are bound to the origin
// of `start_address` and hand what they refuse to `opener`, which must outlive
// the window.
platform::WindowSettings game_window_settings(url::Url const& start_address, bool maximised, platform::Opener& opener);

}
