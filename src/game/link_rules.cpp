#include "game/link_rules.h"

#include "config/config.h"
#include "game/external_links.h"

namespace valdora::game {

namespace {

// The domain itself (when `bare` is admitted) or any host ending in "." and the domain.
bool admitted_by(std::string_view host, std::string_view domain, bool bare)
{
    if (host == domain)
        return bare;
    return host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

std::uint16_t effective_port(url::Url const& address)
{
    return address.port().value_or(url::default_port(address.scheme()).value_or(0));
}

}

GameOrigin GameOrigin::of(url::Url const& start_address)
{
    return { start_address.scheme(), start_address.host().value_or(""), effective_port(start_address) };
}

bool keeps_in_place(GameOrigin const& game, url::Url const& address)
{
    auto const& scheme = address.scheme();
    std::string const host = address.host().value_or("");
    // 1. The game origin.
    if (address.host() && scheme == game.scheme && host == game.host && effective_port(address) == game.port)
        return true;
    // 2. Documents without an origin of their own, and the program's own pages.
    // The program's own host ("localhost") is admitted under its own scheme
    // only: under http it would be any local service.
    if (scheme == "about" || scheme == "data" || scheme == "blob" || scheme == platform::app_scheme)
        return true;
    // 3. The site's and the payment service's pages, over https only.
    if (scheme == "https" && address.host()) {
        return admitted_by(host, config::site_domain, true)
            || admitted_by(host, config::payment_domain, true)
            || admitted_by(host, config::payment_network_domain, false);
    }
    return false;
}

bool game_navigation_rule(GameOrigin const& game, std::string_view address, platform::Opener& opener)
{
    auto parsed = url::parse(address);
    if (!parsed)
        return false;
    if (keeps_in_place(game, *parsed))
        return true;
    open_outside(*parsed, opener);
    return false;
}

void game_new_window_rule(std::string_view address, platform::Opener& opener)
{
    if (auto parsed = url::parse(address))
        open_outside(*parsed, opener);
}

}
