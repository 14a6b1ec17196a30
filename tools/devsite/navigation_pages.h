// Pages of the game site that navigate the game window's top frame in the
// ways a link alone cannot, each to the address given as `to`; the game page
// links to them with an address of another origin, which the game window
// hands to the browser without requesting it.
#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>

namespace valdora::devsite {

struct NavigationPagesState {
    std::mutex mutex;
    std::map<std::string, int> history_visits; // by `to`
};

//   GET /game/nav/redirect?to=URL   a 302 redirect to URL
//   GET /game/nav/meta?to=URL       a page whose meta refresh goes to URL at once
//   GET /game/nav/at-start?to=URL   a page whose first script, before anything of it is parsed, replaces it with URL
//   GET /game/nav/frame-top?to=URL  a page for a frame of another origin: it sends the top frame to URL
//   GET /game/nav/history?to=URL    the first time a page that moves on to /game/nav/back, which goes back
//                                   to it; from then on a 302 to URL: a history navigation to another
//                                   document that ends at URL
//   GET /game/nav/back              a page that goes back in history
//   GET /game/nav/attachment?name=N[&type=T][&inline=1]
//                                   a small desktop entry of type T (text/plain) marked as an attachment
//                                   named N (dropped.desktop); with inline=1 not marked: the type alone says
//                                   whether the engine would save it
// A request without `to` gets 400 (attachment takes none).
void add_navigation_pages(httplib::Server&, NavigationPagesState&);

}
