// What the game window's desktop tests share: the program they start and
// the page states they wait for.
#pragma once

#include "harness.h"

namespace desktop {

// The program with every real command body, against the development site.
inline Launcher::Options against(DevSite const& site)
{
    return { .server = site.origin(), .real_bodies = true };
}

inline std::string const launcher = "launcher";
inline std::string const game = "game";
// Ready for Play once the page has started: the news cards are drawn by the
// screen script, which also puts Play's handler on, after the first frame.
inline std::string const launcher_ready = "return location.href === 'valdora://localhost/index.html' && document.readyState === 'complete' && !!document.querySelector('#news .nc') && !document.getElementById('play').disabled;";

inline std::string game_page_ready(DevSite const& site, std::string const& path = "/game#/aventura")
{
    return "return location.href === " + json(site.origin() + path).dump() + " && document.readyState === 'complete';";
}

}
