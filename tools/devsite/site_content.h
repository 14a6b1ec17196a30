// What the development site serves. Each group of pages registers its own
// routes, so later features (update manifest, richer game page) add a
// function here and one call in main.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>

namespace valdora::devsite {

struct SiteState {
    std::chrono::steady_clock::time_point started { std::chrono::steady_clock::now() };
    // When set, the showcase answers with this status instead of the document.
    int showcase_status { 200 };
    // When set, the showcase and the news feed first answer with a redirect
    // that carries a body, as nginx sends it.
    bool moved_documents { false };
    std::atomic<long> showcase_requests { 0 };
};

// "/", "/termos": small pages the launcher opens in the browser.
void add_home_pages(httplib::Server&, SiteState&);

// "/api/public/showcase": the public counters, with a player count that moves.
void add_showcase(httplib::Server&, SiteState&);

// "/download/launcher.json" (news feed), "/download/android.json" (mobile app),
// and the pictures the feed refers to.
void add_downloads(httplib::Server&, SiteState&);

}
