// The game window never requests a top-frame address its rule refuses: the
// real program (valdora_probe with every real command body) against the
// development site, whose request log shows what reached the site under its
// other name (another origin for the game window), with a recording default
// handler. Every way a page can navigate its top frame, hostile pages
// included, is stopped before its request and handed to the handler once;
// frames and same-origin pages still load; the check at the response still
// stops what gets past the web process.

#include "harness.h"

#include <algorithm>
#include <sstream>

namespace desktop {
namespace {

// The program with every real command body against the development site,
// and the site's request log.
class NavigationGuard : public ::testing::Test {
protected:
    // The same site as another origin: a loopback name (a trustworthy address,
    // whose requests carry fetch metadata) and an IPv4-mapped IPv6 address
    // (plain http without it) reach it.
    std::string other_origin() const { return site.other_origin(); }
    std::string plain_origin() const { return "http://[::ffff:7f00:1]:" + std::to_string(site.port()); }

    // How many top-frame navigations were refused only when their response
    // came, after their request had gone out: what the guard did not stop.
    unsigned refused_at_response() const
    {
        std::istringstream log(read_file(home.support_log()));
        unsigned count = 0;
        for (std::string line; std::getline(log, line);)
            count += line.ends_with(" navigation: a top-frame navigation was refused only at its response");
        return count;
    }

    // What reached the site, as "host path" lines.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        for (auto const& entry : site.get("/devsite/requests"))
            lines.push_back(entry.value("host", "") + " " + entry.value("path", ""));
        return lines;
    }
    bool reached(std::string const& line) const
    {
        auto all = requests();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    // Opens the game window with Play; its page is then ready.
    void play()
    {
        ASSERT_TRUE(program.wait_for("launcher", "return location.href === 'valdora://localhost/index.html' && document.readyState === 'complete'"
                                                 " && !!document.querySelector('#news .nc') && !document.getElementById('play').disabled;"));
        ASSERT_EQ(program.eval("launcher", "setTimeout(() => document.getElementById('play').click(), 0); return true;"), true);
        ASSERT_TRUE(open_game_page()) << "no game page";
    }
    // Loads the game page in the game window afresh, unless it is there.
    bool open_game_page()
    {
        return program.wait_for("game", "if (location.pathname !== '/game') { location.href = '/game#/aventura'; return false; }"
                                        "return document.readyState === 'complete' && document.getElementById('nav-link').href.includes('via=');",
            20s);
    }

    Home home;
    DevSite site;
    Launcher program { home, { .server = site.origin(), .real_bodies = true } };
};

struct Way {
    char const* name;
    // Run in the game page: it navigates to the other origin's
    // /game/outra?via=<name>.
    std::string script;
    // Where the top frame is left: empty for the game page itself (the same
    // document, never reloaded), else the path of the site's page that
    // started the navigation.
    char const* stays_at;
    // The address the handler gets, when it is not on the other origin's loopback name.
    std::string opened = {};
};

std::string click(std::string const& selector)
{
    return "document.querySelector(" + json(selector).dump() + ").click();";
}

TEST_F(NavigationGuard, EveryWayToAnotherOriginIsHandedOnOnceAndNeverRequested)
{
    ASSERT_NO_FATAL_FAILURE(play());
    // The game page's own links and buttons lead to /game/outra?via=<their id>.
    auto via = [&](std::string const& id, std::string const& from = "") { return (from.empty() ? other_origin() : from) + "/game/outra?via=" + id; };
    std::string plain = via("plain", plain_origin());
    std::string plain_redirected = via("plain-redirect", plain_origin());
    Way const ways[] {
        { "nav-link", click("#nav-link"), "" },
        { "nav-top", click("#nav-top"), "" },
        { "nav-assign", click("#nav-assign"), "" },
        { "nav-replace", click("#nav-replace"), "" },
        { "nav-get", click("#nav-get button"), "" },
        { "nav-post", click("#nav-post button"), "" },
        { "nav-history", click("#nav-history"), "/game/nav/back" },
        { "nav-meta", click("#nav-meta"), "/game/nav/meta" },
        { "nav-redirect", click("#nav-redirect"), "" },
        // New windows are never made: the address goes to the handler at once.
        { "blank", "const a = document.createElement('a'); a.target = '_blank'; a.href = " + json(via("blank")).dump() + "; document.body.append(a); a.click();", "" },
        { "window-open", "window.open(" + json(via("window-open")).dump() + ");", "" },
        // An address without fetch metadata, directly and as a redirect's target.
        { "plain", "location.href = " + json(plain).dump() + ";", "", plain },
        { "plain-redirect", "location.href = '/game/nav/redirect?to=' + encodeURIComponent(" + json(plain_redirected).dump() + ");", "", plain_redirected },
        // Hostile pages: one that navigates before anything of it is parsed,
        // a frame of another origin (allowed to) navigating the top frame, and
        // one that first replaces what a script guard would rely on (last: it
        // leaves the game page broken).
        { "nav-at-start", click("#nav-at-start"), "/game/nav/at-start" },
        { "nav-frame-top", click("#nav-frame-top"), "" },
        { "hostile",
            "for (const name of ['webkit', 'navigation', '__VALDORA__']) { try { delete window[name]; Object.defineProperty(window, name, { value: null }); } catch (e) {} }"
            "for (const method of ['addEventListener', 'removeEventListener', 'dispatchEvent']) EventTarget.prototype[method] = () => true;"
            "window.stop = () => {}; history.pushState = () => {};"
            "location.href = " + json(via("hostile")).dump() + ";",
            "" },
    };

    std::vector<std::string> expected_opened;
    for (auto const& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(open_game_page());
        site.post("/devsite/requests/clear");
        std::string target = way.opened.empty() ? via(way.name) : way.opened;
        size_t before = home.opened().size();
        unsigned backstop_before = refused_at_response();
        ASSERT_EQ(program.eval("game", "window.__way = " + json(way.name).dump() + "; return true;"), true);
        ASSERT_EQ(program.eval("game", way.script + " return true;"), true);

        EXPECT_TRUE(eventually([&] { return home.opened().size() > before; })) << "nothing was handed on";
        auto now_opened = home.opened();
        now_opened.erase(now_opened.begin(), now_opened.begin() + static_cast<long>(std::min(before, now_opened.size())));
        EXPECT_EQ(now_opened, std::vector<std::string> { target });
        expected_opened.push_back(target);
        if (*way.stays_at) {
            // (Whether that page finished loading is the engine's business: a
            // navigation that passes the engine's own checks may stop the loads of
            // the page that started it, even when the guard then stops it.)
            EXPECT_TRUE(program.wait_for("game", "return location.pathname === " + json(way.stays_at).dump() + ";"))
                << program.eval("game", "return [location.href, document.readyState];");
        } else {
            EXPECT_EQ(program.eval("game", "return [location.pathname + location.hash, window.__way];"), json::array({ "/game#/aventura", way.name }))
                << "the game page did not stay";
        }
        // Where the engine offers no hook before the request, the response
        // check stops it: such a way would show here.
        auto all = requests();
        bool requested = std::any_of(all.begin(), all.end(), [&](std::string const& line) { return line.ends_with("via=" + std::string(way.name)); });
        EXPECT_FALSE(requested) << "the target was requested: " << testing::PrintToString(all);
        EXPECT_EQ(refused_at_response(), backstop_before) << "refused only at its response";
    }
    // Every address exactly once, in order: no second hand-over came later.
    EXPECT_EQ(home.opened(), expected_opened);
}

TEST_F(NavigationGuard, FramesOfAnotherOriginAndSameOriginPagesStillLoad)
{
    ASSERT_NO_FATAL_FAILURE(play());
    site.post("/devsite/requests/clear");
    // Frames of another origin, with and without fetch metadata: they load in
    // their frame, and nothing is handed on.
    std::string const port = std::to_string(site.port());
    for (auto const& [source, seen] : { std::pair { other_origin() + "/game/outra?via=frame", "localhost:" + port + " /game/outra?via=frame" },
             std::pair { plain_origin() + "/game/outra?via=plain-frame", "[::ffff:7f00:1]:" + port + " /game/outra?via=plain-frame" } }) {
        SCOPED_TRACE(source);
        EXPECT_EQ(program.eval("game", "const f = document.createElement('iframe'); f.src = " + json(source).dump() + ";"
                                       "await new Promise((r) => { f.onload = r; document.body.appendChild(f); }); return true;"),
            true);
        EXPECT_TRUE(reached(seen)) << testing::PrintToString(requests());
    }
    // The game page's own button for it.
    EXPECT_EQ(program.eval("game", click("#frame-other") + " return true;"), true);
    EXPECT_TRUE(eventually([&] { return reached("localhost:" + port + " /game/outra?via=frame-other"); }));

    // Same origin: loads in place.
    EXPECT_EQ(program.eval("game", click("#same-origin") + " return true;"), true);
    EXPECT_TRUE(program.wait_for("game", "return location.pathname === '/game/outra' && document.readyState === 'complete';"));
    EXPECT_TRUE(home.opened().empty()) << testing::PrintToString(home.opened());
    EXPECT_EQ(refused_at_response(), 0u);
}

TEST_F(NavigationGuard, WithoutTheGuardTheResponseCheckStillKeepsTheRefusedPageOut)
{
    // A window that refuses other origins only when their response comes.
    json answer = program.request({ { "op", "open" }, { "label", "plain" }, { "url", site.origin() + "/game/outra" }, { "same_origin_only", true } });
    ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
    ASSERT_TRUE(program.wait_for("plain", "return location.pathname === '/game/outra' && document.readyState === 'complete';"));
    site.post("/devsite/requests/clear");
    ASSERT_EQ(program.eval("plain", "window.__stays = true; location.href = " + json(other_origin() + "/game/outra?via=unguarded").dump() + "; return true;"), true);
    EXPECT_TRUE(eventually([&] { return refused_at_response() == 1; })) << "the response check did not refuse it";
    EXPECT_EQ(program.eval("plain", "return [location.pathname, window.__stays];"), json::array({ "/game/outra", true }));
    EXPECT_TRUE(reached("localhost:" + std::to_string(site.port()) + " /game/outra?via=unguarded")) << testing::PrintToString(requests());
}

}
}
