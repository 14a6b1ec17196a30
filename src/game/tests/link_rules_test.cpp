// The game window's link rules: what stays in the window, what goes to the
// desktop's opener, and what goes nowhere.

#include "game/link_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace valdora::game {
namespace {

struct RecordingOpener final : platform::Opener {
    std::vector<std::string> opened;
    void open(std::string const& address) override { opened.push_back(address); }
};

GameOrigin origin_of(std::string const& start)
{
    auto parsed = url::parse(start);
    EXPECT_TRUE(parsed.ok()) << start;
    return GameOrigin::of(*parsed);
}

enum class Outcome {
    InPlace, // the navigation proceeds
    Browser, // refused, handed on as `opened`
    Nowhere, // refused, nothing opened
};

struct Case {
    std::string address;
    Outcome outcome;
    std::string opened {}; // for Browser: the normalised address handed on
};

void check(std::string const& start, std::vector<Case> const& cases)
{
    GameOrigin game = origin_of(start);
    for (auto const& c : cases) {
        RecordingOpener opener;
        bool allowed = game_navigation_rule(game, c.address, opener);
        EXPECT_EQ(allowed, c.outcome == Outcome::InPlace) << start << " -> " << c.address;
        std::vector<std::string> expected;
        if (c.outcome == Outcome::Browser)
            expected.push_back(c.opened.empty() ? c.address : c.opened);
        EXPECT_EQ(opener.opened, expected) << start << " -> " << c.address;
    }
}

TEST(GameNavigationRule, WithTheBuiltInOrigin)
{
    check("https://valdora-online.game/game#/aventura", {
        // 1. The game origin, whatever the path, query or fragment; default port either way.
        { "https://valdora-online.game/game#/loja", Outcome::InPlace },
        { "https://valdora-online.game:443/perfil?x=1", Outcome::InPlace },
        { "HTTPS://VALDORA-ONLINE.GAME/Game", Outcome::InPlace },
        // The same host over plain http, or on another port, is another origin.
        { "http://valdora-online.game/game", Outcome::Browser },
        { "https://valdora-online.game:8443/game", Outcome::InPlace }, // admitted by the site domain instead
        // 2. Documents without an origin, and the program's own pages.
        { "about:blank", Outcome::InPlace },
        { "data:text/html,<p>x", Outcome::InPlace },
        { "blob:https://valdora-online.game/0b1c", Outcome::InPlace },
        { "valdora://localhost/index.html", Outcome::InPlace },
        // 3. The program's own host counts under its own scheme only.
        { "http://localhost/index.html", Outcome::Browser },
        { "https://localhost/", Outcome::Browser },
        // 4. Site domain and its subdomains, over https only.
        { "https://www.valdora-online.game/noticias", Outcome::InPlace },
        { "https://a.b.valdora-online.game/", Outcome::InPlace },
        { "https://WWW.Valdora-Online.Game/", Outcome::InPlace },
        { "http://www.valdora-online.game/", Outcome::Browser },
        { "https://evilvaldora-online.game/", Outcome::Browser },
        { "https://valdora-online.game.evil.com/", Outcome::Browser },
        { "https://valdora-online.gamer/", Outcome::Browser },
        { "https://valdora-online.game./", Outcome::Browser },
        // Payment domain: itself and its subdomains.
        { "https://stripe.com/", Outcome::InPlace },
        { "https://checkout.stripe.com/c/pay/cs_test_1#x", Outcome::InPlace },
        { "https://CHECKOUT.STRIPE.COM/", Outcome::InPlace },
        { "http://checkout.stripe.com/", Outcome::Browser },
        { "https://notstripe.com/", Outcome::Browser },
        { "https://stripe.com.evil.com/", Outcome::Browser },
        // Payment network domain: subdomains only.
        { "https://js.stripe.network/v3", Outcome::InPlace },
        { "https://m.stripe.network/inner.html", Outcome::InPlace },
        { "https://stripe.network/", Outcome::Browser },
        { "https://xstripe.network/", Outcome::Browser },
        // 5. Everything else: http, https and mailto go to the desktop, the rest nowhere.
        { "https://example.com/", Outcome::Browser },
        { "HTTPS://Example.COM", Outcome::Browser, "https://example.com/" },
        { "https://example.com:8443/x y", Outcome::Browser, "https://example.com:8443/x%20y" },
        { "mailto:suporte@valdora-online.game", Outcome::Browser },
        { "ws://valdora-online.game/socket", Outcome::Nowhere },
        { "wss://valdora-online.game/socket", Outcome::Nowhere },
        { "javascript:alert(1)", Outcome::Nowhere },
        { "file:///etc/passwd", Outcome::Nowhere },
        { "steam://run/1", Outcome::Nowhere },
        { "not an address", Outcome::Nowhere },
    });
}

TEST(GameNavigationRule, WithALocalDevelopmentOrigin)
{
    check("http://127.0.0.1:8080/game#/aventura", {
        { "http://127.0.0.1:8080/game", Outcome::InPlace },
        { "http://127.0.0.1:8080/termos?x#y", Outcome::InPlace },
        // Another port, another loopback name, or the default port: other origins.
        { "http://127.0.0.1:8081/game", Outcome::Browser },
        { "http://127.0.0.1/game", Outcome::Browser },
        { "http://localhost:8080/game", Outcome::Browser },
        { "https://127.0.0.1:8080/game", Outcome::Browser },
        // The built-in site and the payment pages still stay.
        { "https://valdora-online.game/game", Outcome::InPlace },
        { "https://checkout.stripe.com/", Outcome::InPlace },
        { "valdora://localhost/index.html", Outcome::InPlace },
    });
    check("http://localhost:8080/game#/aventura", {
        { "http://localhost:8080/x", Outcome::InPlace },
        { "http://LOCALHOST:8080/x", Outcome::InPlace },
        // The program's own host under http is any local service.
        { "http://localhost/index.html", Outcome::Browser },
        { "http://localhost:9000/", Outcome::Browser },
    });
}

TEST(GameNavigationRule, WithAnOverriddenSubdomainOrigin)
{
    check("https://staging.valdora-online.game:8443/game#/aventura", {
        { "https://staging.valdora-online.game:8443/game", Outcome::InPlace },
        { "https://valdora-online.game/", Outcome::InPlace },
        { "http://staging.valdora-online.game:8443/", Outcome::Browser },
    });
}

TEST(GameNewWindowRule, NeverAWindowAndHandsOnWhatItMay)
{
    struct WindowCase {
        std::string address;
        std::vector<std::string> opened;
    } const cases[] {
        // Even the site's own pages open in the browser.
        { "https://valdora-online.game/noticias", { "https://valdora-online.game/noticias" } },
        { "HTTPS://Checkout.Stripe.com", { "https://checkout.stripe.com/" } },
        { "http://127.0.0.1:8080/game", { "http://127.0.0.1:8080/game" } },
        { "mailto:a@b.c", { "mailto:a@b.c" } },
        { "about:blank", {} },
        { "ws://x/", {} },
        { "", {} },
    };
    for (auto const& c : cases) {
        RecordingOpener opener;
        game_new_window_rule(c.address, opener);
        EXPECT_EQ(opener.opened, c.opened) << c.address;
    }
}

}
}
