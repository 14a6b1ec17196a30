// What the game window keeps and what it sends to the browser: the rule for
// its top-frame navigations and the rule for the new windows its pages ask for.
#pragma once

#include "platform/opener.h"
#include "url/url.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace valdora::game {

// The origin of the game window's start address, taken when the window is made.
struct GameOrigin {
    std::string scheme;
    std::string host;
    std::uint16_t port { 0 }; // the scheme's default when the address names none

    static GameOrigin of(url::Url const& start_address);
};

// Whether the game window keeps `address` in place, in this order: the game
// origin; the schemes "about", "data", "blob" and the program's own scheme
// (the program's own host counts only under its own scheme); https pages of
// the site domain, the payment domain (both with their subdomains) and the
// payment network domain (subdomains only). Hosts are compared as the parser
// leaves them, character for character.
bool keeps_in_place(GameOrigin const&, url::Url const& address);

// game_navigation_rule: true lets a top-frame navigation proceed; otherwise
// the address has been handed to open_outside and the page stays. An address
// that does not parse is refused and goes nowhere.
bool game_navigation_rule(GameOrigin const&, std::string_view address, platform::Opener&);

// The same rule as the game window's web process applies it, before a
// top-frame request is sent (platform/navigation_guard.h): `guard` is the
// window's start address, as game_window_settings() gives it, and what this
// keeps is what game_navigation_rule keeps for that window. A guard that is
// no address keeps everything: the check at the response judges instead.
bool navigation_guard_keeps(std::string_view guard, std::string_view address);

// game_new_window_rule: hands the address to open_outside; no window is ever made.
void game_new_window_rule(std::string_view address, platform::Opener&);

}
