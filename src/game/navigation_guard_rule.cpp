// The game window's navigation rule as its web process applies it, before a
// top-frame request is sent (platform/navigation_guard.h). The guard is the
// window's start address, as game_window_settings() gives it; what this
// keeps is what game_navigation_rule keeps for that window.

#include "platform/navigation_guard.h"

#include "game/link_rules.h"

namespace valdora::platform {

bool navigation_guard_keeps(std::string_view guard, std::string_view address)
{
    auto start = url::parse(guard);
    // Not a guard this rule knows: the check at the response judges instead.
    if (!start)
        return true;
    auto parsed = url::parse(address);
    return parsed && game::keeps_in_place(game::GameOrigin::of(*start), *parsed);
}

}
