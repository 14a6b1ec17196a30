/*
 * Checks the access table against a second, hand-written statement of the rules, trying commands
 * from several windows and pages with and without the game-dev capability. The helpers build the
 * callers and the expected answers. Each test makes its own configured table, so a capability
 * added in one test does not reach another. The later tests cover origin matching, permission
 * names, refused capabilities and the precedence of denials.
 */
#include "bridge/access_control.h"
#include "bridge/command_table.h"
#include "config/config.h"

#include <gtest/gtest.h>

#include <set>

namespace valdora::access {
namespace {

std::string const built_in(config::built_in_origin);
// A subdomain of the site on port 8443. The tests expect it to be refused until
// game_dev_capability has been added for this origin.
std::string const overridden = "https://staging." + std::string(config::site_domain) + ":8443";

enum class Page { Local, BuiltIn, Overridden, Other };

// The address is written into a string the test owns, not a local one, so the text is still there
// for the returned Caller after this function ends. That string must live as long as the Caller is
// used.
Caller caller_for(std::string_view window, Page page, std::string& address)
{
    switch (page) {
    case Page::Local: address = "valdora://localhost/index.html"; return { window, PageKind::Local, address };
    case Page::BuiltIn: address = built_in + "/game#/aventura"; break;
    case Page::Overridden: address = overridden + "/game?x=1"; break;
    case Page::Other: address = "https://checkout.example.com/pay"; break;
    }
    return { window, PageKind::Remote, address };
}

std::vector<std::string> every_command()
{
    std::vector<std::string> names;
    for (auto const& spec : command_specs())
        names.emplace_back(spec.name);
    for (auto shell : { event_listen, event_unlisten, window_minimize, window_close, window_start_dragging })
        names.emplace_back(shell);
    // This name is in no expected set, so it has to be refused for every window and page.
    names.emplace_back("not_a_command");
    return names;
}

// What may be called, per window and page; everything else is refused.
std::set<std::string> expected_allowed(std::string_view window, Page page, bool with_game_dev)
{
    if (window == "launcher" && page == Page::Local)
        return { "app_update", "launcher_info", "news", "open_external", "play", "server_status", "start_update",
            std::string(event_listen), std::string(event_unlisten), std::string(window_minimize), std::string(window_close),
            std::string(window_start_dragging) };
    // The launcher window gets nothing on a remote page, not even the built-in site, and the game
    // window gets this one command only. The overridden site counts only when its capability was
    // added.
    if (window == "game" && (page == Page::Local || page == Page::BuiltIn || (page == Page::Overridden && with_game_dev)))
        return { "toggle_fullscreen" };
    return {};
}

TEST(AccessControl, EveryCommandWindowAndPage)
{
    // Two tables, three windows and four pages make 24 situations. Each is tried with 14 names:
    // eight commands, five shell calls and the unknown one, 336 checks in all.
    for (bool with_game_dev : { false, true }) {
        auto table = configured_access_table();
        if (with_game_dev) {
            ASSERT_TRUE(table.add(game_dev_capability(overridden)).ok());
        }
        for (std::string_view window : { "launcher", "game", "other" }) {
            for (Page page : { Page::Local, Page::BuiltIn, Page::Overridden, Page::Other }) {
                auto allowed = expected_allowed(window, page, with_game_dev);
                for (auto const& command : every_command()) {
                    std::string address;
                    auto caller = caller_for(window, page, address);
                    EXPECT_EQ(table.allows(command, caller), allowed.contains(command))
                        << command << " from " << window << " on " << address << (with_game_dev ? " with game-dev" : "");
                }
            }
        }
    }
}

TEST(AccessControl, OriginPatternMatchesSchemeHostAndPortOnly)
{
    // Path, query and fragment play no part, and the host's case is ignored. An http address
    // without a port means port 80, so it does not match 3000, while :443 on the built-in origin
    // is only the https default written out. The host must match whole: a longer name with the
    // same ending and a subdomain are both refused.
    auto table = configured_access_table();
    ASSERT_TRUE(table.add(game_dev_capability("http://localhost:3000")).ok());
    struct Case {
        std::string address;
        bool allowed;
    } cases[] {
        { "http://localhost:3000/game#/aventura", true },
        { "http://LOCALHOST:3000/any/path?q=1#f", true },
        { "http://localhost:3001/game", false },
        { "http://localhost/game", false },
        { "https://localhost:3000/game", false },
        { "http://127.0.0.1:3000/game", false },
        { built_in + ":443/game", true },
        { built_in + ":444/game", false },
        { "https://x" + std::string(config::site_domain) + "/game", false },
        { "https://play." + std::string(config::site_domain) + "/game", false },
        { "not an address", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(table.allows("toggle_fullscreen", { "game", PageKind::Remote, c.address }), c.allowed) << c.address;
}

TEST(AccessControl, PermissionIdentifiers)
{
    auto table = configured_access_table();
    std::vector<std::string> ours;
    for (auto const& identifier : table.permission_identifiers()) {
        // Identifiers with a colon are left out of the count. The remaining 16 fit one allow and
        // one deny permission for each of the eight commands.
        if (identifier.find(':') == std::string::npos)
            ours.push_back(identifier);
    }
    EXPECT_EQ(ours.size(), 16u);
    EXPECT_EQ(allow_permission("toggle_fullscreen"), "allow-toggle-fullscreen");
    EXPECT_EQ(deny_permission("app_update"), "deny-app-update");
}

TEST(AccessControl, RefusesMalformedCapabilities)
{
    auto table = configured_access_table();
    EXPECT_FALSE(table.add(launcher_capability()).ok()) << "a second capability of the same name";
    auto unknown = game_dev_capability("http://localhost:1");
    unknown.permissions = { "allow-format-disk" };
    EXPECT_FALSE(table.add(unknown).ok());
    // Each round starts from a fresh capability and changes only the pattern, so the pattern is
    // what add refuses. A bare origin is refused here although game_dev_capability accepts one as
    // its argument.
    for (auto pattern : { "http://localhost:1/game/*", "http://localhost:1", "*" }) {
        auto bad = game_dev_capability("http://localhost:1");
        bad.remote_patterns = { pattern };
        EXPECT_FALSE(table.add(bad).ok()) << pattern;
    }
}

TEST(AccessControl, DenyingPermissionWins)
{
    auto table = configured_access_table();
    // The configured table already allows news to the launcher, so this sets a denial against an
    // existing permission. The launcher_info check below shows that the denial stays with the
    // command it names.
    Capability deny { .name = "deny-news", .windows = { "launcher" }, .local_pages = true, .permissions = { deny_permission("news") } };
    ASSERT_TRUE(table.add(deny).ok());
    EXPECT_FALSE(table.allows("news", { "launcher", PageKind::Local, "valdora://localhost/" }));
    EXPECT_TRUE(table.allows("launcher_info", { "launcher", PageKind::Local, "valdora://localhost/" }));
}

}
}
