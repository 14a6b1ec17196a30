// The game window's navigation rule as its web process applies it
// (link_rules.h).

#include "game/link_rules.h"

namespace valdora::game {

bool navigation_guard_keeps(std::string_view guard, std::string_view address)
{
    auto start = url::parse(guard);
    if (!start)
        return true;
    auto parsed = url::parse(address);
    return parsed && keeps_in_place(GameOrigin::of(*start), *parsed);
}

}
