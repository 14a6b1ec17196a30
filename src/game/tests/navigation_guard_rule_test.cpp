// The game window's rule as its web process applies it before a request is
// sent: it keeps exactly what the window's navigation rule keeps.

#include "game/game_window.h"
#include "game/link_rules.h"

#include <gtest/gtest.h>

namespace valdora::game {
namespace {

// Stands in for the desktop's opener, so on_navigation can refuse addresses from the list without
// starting a browser.
struct CountingOpener final : platform::Opener {
    int opened { 0 };
    void open(std::string const&) override { ++opened; }
};

TEST(NavigationGuardRule, KeepsWhatTheGameWindowsNavigationRuleKeeps)
{
    // Mixes addresses from each branch of the link rules: game origin, site and payment domains,
    // pages without an origin, near misses, unparsable text and the empty string.
    char const* addresses[] {
        "http://127.0.0.1:8080/game/outra?x=1#y",
        "http://127.0.0.1:9090/other",
        "http://localhost:8080/game",
        "https://valdora-online.game/conta",
        "https://loja.valdora-online.game/",
        "http://valdora-online.game/",
        "https://checkout.stripe.com/pay",
        "https://stripe.network/",
        "https://js.stripe.network/frame",
        "https://evilvaldora-online.game/",
        "mailto:suporte@valdora-online.game",
        "about:blank",
        "data:text/html,x",
        "valdora://localhost/index.html",
        "http://localhost/index.html",
        "ws://127.0.0.1:8080/socket",
        "not an address",
        "",
    };
    for (char const* start : { "http://127.0.0.1:8080/game#/aventura", "https://valdora-online.game/game#/aventura" }) {
        auto parsed = url::parse(start);
        ASSERT_TRUE(parsed.ok());
        CountingOpener opener;
        auto settings = game_window_settings(*parsed, false, opener);
        for (char const* address : addresses)
            EXPECT_EQ(navigation_guard_keeps(settings.navigation_guard, address), settings.on_navigation(address)) << start << " " << address;
    }
}

TEST(NavigationGuardRule, AGuardItCannotReadStopsNothing)
{
    // The navigation rule would send example.com to the browser, so a true here comes from the
    // unreadable guard letting everything pass.
    EXPECT_TRUE(navigation_guard_keeps("not an address", "http://example.com/"));
}

}
}
