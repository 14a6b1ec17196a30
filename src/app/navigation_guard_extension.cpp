// The navigation guard's web extension, composed: the platform's web-process
// side (platform/gtk/web_process/) asks this about every request it takes for
// a guarded page's top-frame document, and the game window's rule answers.

#include "game/link_rules.h"
#include "platform/navigation_guard.h"

namespace valdora::platform {

bool navigation_guard_keeps(std::string_view guard, std::string_view address)
{
    return game::navigation_guard_keeps(guard, address);
}

}
