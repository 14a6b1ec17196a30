// The development site's game page: a test page for the game window.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

namespace valdora::devsite {

// What the game page has seen, for tests to ask about.
struct GamePageState {
    std::mutex mutex;
    std::string release { "a1b2c3d4" };      // the stamp ?h=… of the page's files
    int releases { 0 };
    nlohmann::json events = nlohmann::json::array(); // reported by the page
    nlohmann::json visits = nlohmann::json::array(); // each "/game" request: its Cookie header
};

// "/game" and what it uses:
//   GET  /game               the page: shows __VD_APP__, route, login state, links for each rule
//   GET  /game/outra         another page of the site
//   GET  /game/app.js, /game/style.css   the page's files, stamped ?h=<release>
//   POST /game/events        the page reports a key event that reached its own handlers
//   GET  /game/events        every reported event, in order (POST /game/events/clear empties it)
//   POST /game/release       a new release: the stamps change (body: the new stamp, or empty for a made-up one)
//   GET  /game/visits        the Cookie header of every "/game" request, in order
// The page's links to another origin (the site under its other loopback name)
// carry their way of navigating: /game/outra?via=<id of the link or button>.
// The first "/game" response without the login cookie sets it, for 30 days.
void add_game_page(httplib::Server&, GamePageState&);

}
