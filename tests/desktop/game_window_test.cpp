// The game window of the real program (the launcher's startup with every real
// command body, driven through valdora_probe) against the development site:
// Play, the window's settings, full screen and its keys, the link rules with a
// recording default handler, the bridge as seen from the game's pages, a login
// that survives a restart, and the end of the process.

#include "config/config.h"
#include "game_window_support.h"
#include "harness.h"

#include <algorithm>

namespace desktop {
namespace {

// Opens the game window with Play and waits for its page.
void play(Launcher& program, DevSite const& site, bool fullscreen)
{
    ASSERT_TRUE(program.wait_for(launcher, launcher_ready));
    if (fullscreen) {
        ASSERT_EQ(program.eval(launcher, "document.getElementById('fs').checked = true; return true;"), true);
    }
    // Clicked after the answer: the launcher window goes away with the click.
    ASSERT_EQ(program.eval(launcher, "setTimeout(() => document.getElementById('play').click(), 0); return true;"), true);
    ASSERT_TRUE(program.wait_for_window(game, [](json const& state) { return state.is_object(); })) << "no game window";
    ASSERT_TRUE(program.wait_for(game, game_page_ready(site)));
}

TEST(GameWindow, EnterOpensItMaximisedAndTheLauncherGoesThenClosingItEndsTheProgram)
{
    DevSite site;
    Home home;
    Launcher program(home, against(site));
    ASSERT_TRUE(program.wait_for(launcher, launcher_ready));
    WindowId launcher_window = program.window();
    ASSERT_FALSE(launcher_window.empty());
    display().send_keys(launcher_window, "Return");
    ASSERT_TRUE(program.wait_for_window(game, [](json const& state) { return state.is_object(); })) << "Enter opened no game window";
    ASSERT_TRUE(program.wait_for(game, game_page_ready(site)));
    EXPECT_TRUE(program.window_state(launcher).is_null()) << "the launcher window is still there";
    EXPECT_TRUE(program.wait_for_window(game, [](json const& state) { return state.value("maximised", false); })) << program.window_state(game).dump();

    // The page script ran before the page's own scripts, in the top frame.
    EXPECT_EQ(program.eval(game, "return document.getElementById('app').textContent;"),
        "__VD_APP__ = {\"launcher\":\"0.1.3\",\"platform\":\"windows\"}\n__VD_DESKTOP__ é o mesmo objeto");
    EXPECT_EQ(program.eval(game, "return [Object.isFrozen(__VD_APP__), Object.keys(__VD_APP__)];"), json::array({ true, { "launcher", "platform" } }));
    // The game is a 3D world: WebGL is on.
    EXPECT_EQ(program.eval(game, "const c = document.createElement('canvas'); return !!c.getContext('webgl');"), true);

    WindowId game_window = program.window();
    ASSERT_FALSE(game_window.empty());
    display().close(game_window);
    EXPECT_EQ(program.wait_exit(15s), 0);
    // The window-state file appears once the window-state service exists; the
    // opener was never used.
    EXPECT_TRUE(home.opened().empty());
    // First recorded maximised, the window keeps the size it was made with,
    // centred, to return to when it leaves maximised.
    json const record = home.state().value("game", json());
    EXPECT_EQ(record.value("maximized", false), true) << home.state_text();
    EXPECT_EQ(record.value("width", 0), 1366) << home.state_text();
    EXPECT_EQ(record.value("height", 0), 820) << home.state_text();
    // Where the display keeps windows' places to itself (Wayland), no place
    // is recorded. Elsewhere the place it returns to is the centred one: x
    // and y, or, once the window manager has told the maximised window its
    // new place, prev_x and prev_y.
    if (display().positions_known()) {
        bool const moved = record.value("x", 0) == 0 && record.value("y", 0) == 0;
        EXPECT_GT(record.value(moved ? "prev_x" : "x", 0), 0) << home.state_text();
        EXPECT_GT(record.value(moved ? "prev_y" : "y", 0), 0) << home.state_text();
    }
}

TEST(GameWindow, WithAStateFileItOpensCentredAtItsSize)
{
    DevSite site;
    Home home;
    home.write_state("{}");
    Launcher program(home, against(site));
    ASSERT_NO_FATAL_FAILURE(play(program, site, false));
    json state = program.window_state(game);
    EXPECT_EQ(state.value("maximised", true), false) << state.dump();
    EXPECT_EQ(state["size"], json::array({ 1366, 820 })) << state.dump();
    WindowId game_window = program.window();
    Geometry g = display().settled_geometry(game_window);
    EXPECT_EQ(g.width, 1366);
    EXPECT_EQ(g.height, 820);
    // Centred on the 1920x1080 screen, its frame and title bar included.
    EXPECT_NEAR(g.x + 1366 / 2, 960, 8) << g;
    EXPECT_NEAR(g.y + 820 / 2, 540, 40) << g;
    if (auto* x11 = display().x11()) {
        std::string hints = x11->property(game_window, "WM_NORMAL_HINTS");
        EXPECT_NE(hints.find("program specified minimum size: 960 by 600"), std::string::npos) << hints;
        EXPECT_EQ(hints.find("maximum size"), std::string::npos) << hints;
    }
}

TEST(GameWindow, FullScreenFromTheLauncherAndItsKeysWhichThePageNeverSees)
{
    DevSite site;
    Home home;
    Launcher program(home, against(site));
    ASSERT_NO_FATAL_FAILURE(play(program, site, true));
    auto fullscreen_is = [&](bool expected) {
        return program.wait_for_window(game, [expected](json const& state) { return state.value("fullscreen", !expected) == expected; });
    };
    EXPECT_TRUE(fullscreen_is(true)) << "the full-screen box gave no full screen";
    WindowId game_window = program.window();
    ASSERT_FALSE(game_window.empty());
    site.post("/game/events/clear");

    auto press = [&](std::string const& keys) { display().send_keys(game_window, keys); };
    press("F11");
    EXPECT_TRUE(fullscreen_is(false)) << "F11 did not leave full screen";
    press("alt+Return");
    EXPECT_TRUE(fullscreen_is(true)) << "Alt+Enter did not enter full screen";
    press("F11");
    EXPECT_TRUE(fullscreen_is(false));
    press("a");
    ASSERT_TRUE(program.wait_for(game, "return window.__seenKeys.some((k) => k.key === 'a' && k.type === 'keyup');"));

    // The page's own handlers saw the plain key (reported to the site last),
    // and no F11 and no Alt+Enter key-down.
    json events;
    EXPECT_TRUE(eventually([&] {
        events = site.get("/game/events");
        return std::any_of(events.begin(), events.end(), [](json const& e) { return e.value("key", "") == "a" && e.value("type", "") == "keyup"; });
    })) << events.dump();
    for (auto const& event : events) {
        bool full_screen_key = event.value("key", "") == "F11" || (event.value("key", "") == "Enter" && event.value("alt", false));
        EXPECT_FALSE(full_screen_key && event.value("type", "") == "keydown") << event.dump();
    }
}

TEST(GameWindow, LinksFollowTheRulesAndNoWindowIsMade)
{
    DevSite site;
    Home home;
    Launcher program(home, against(site));
    ASSERT_NO_FATAL_FAILURE(play(program, site, false));
    std::string other = site.other_origin();
    auto click = [&](std::string const& id) {
        EXPECT_EQ(program.eval(game, "document.getElementById(" + json(id).dump() + ").click(); return true;"), true) << id;
    };
    auto wait_opened = [&](size_t count) {
        EXPECT_TRUE(eventually([&] { return home.opened().size() >= count; })) << "handed on so far: " << home.opened().size();
    };

    // Another loopback origin: to the browser; the game page stays.
    click("other-origin");
    wait_opened(1);
    // A mail address: to the mail program, without the file it names to attach.
    click("mailto");
    wait_opened(2);
    // ws: goes nowhere.
    click("ws");
    // target=_blank and window.open: no window; the address goes to the browser.
    click("blank");
    wait_opened(3);
    EXPECT_EQ(program.eval(game, "document.getElementById('open').click(); return window.__opened;"), nullptr);
    wait_opened(4);
    // A sub-frame's loads are the engine's: a frame of another origin loads in
    // it, and nothing is handed on. A last link handed on after the frame's
    // navigation shows that the frame had its turn.
    json frame = program.eval(game, "const f = document.createElement('iframe'); f.id = 'frame'; f.src = " + json(other + "/game/outra?frame").dump()
            + "; await new Promise((r) => { f.onload = r; document.body.appendChild(f); });"
              "f.src = 'mailto:frame@example.com'; return 'loaded';");
    EXPECT_EQ(frame, "loaded");
    click("other-origin");
    wait_opened(5);
    EXPECT_EQ(program.eval(game, "document.getElementById('frame').remove(); return location.href;"), site.origin() + "/game#/aventura");
    EXPECT_TRUE(program.window_state("other").is_null());
    EXPECT_EQ(home.opened(), (std::vector<std::string> {
        other + "/game/outra",
        "mailto:suporte@valdora-online.game?subject=Teste",
        site.origin() + "/game/outra",
        site.origin() + "/game/outra?from=open",
        other + "/game/outra",
    }));

    // The same origin loads in place and hands nothing on.
    click("same-origin");
    EXPECT_TRUE(program.wait_for(game, game_page_ready(site, "/game/outra")));
    EXPECT_EQ(home.opened().size(), 5u);
}

TEST(GameWindow, ItsPagesMayCallOnlyToggleFullscreenAndTheLauncherNotEvenThat)
{
    DevSite site;
    Home home;
    Launcher program(home, against(site));
    ASSERT_TRUE(program.wait_for(launcher, launcher_ready));
    EXPECT_EQ(program.invoke(launcher, "toggle_fullscreen", json::object()), "Command toggle_fullscreen not allowed by ACL");
    ASSERT_NO_FATAL_FAILURE(play(program, site, false));

    // A hostile script on the site origin in the top frame finds no bridge:
    // only the launcher's own script holds it, for the full-screen keys.
    for (std::string command : { "play", "open_external", "launcher_info", "server_status", "news", "app_update", "start_update",
             "plugin:event|listen", "plugin:window|close", "plugin:window|minimize", "plugin:window|start_dragging", "plugin:opener|open_url",
             "toggle_fullscreen" }) {
        EXPECT_FALSE(program.invoke(game, command, { { "fullscreen", true }, { "url", "https://example.com/" }, { "event", "update-found" } }).starts_with("resolved"))
            << command;
    }
    EXPECT_FALSE(program.window_state(game).value("fullscreen", true));

    // Its sub-frames, even of its own origin, call nothing.
    json outcome = program.eval(game, "const f = document.createElement('iframe'); f.src = '/game/outra';"
                                      "await new Promise((r) => { f.onload = r; document.body.appendChild(f); });"
                                      "try { await f.contentWindow.__VALDORA__.invoke('toggle_fullscreen'); return 'resolved'; } catch (e) { return String(e); }");
    EXPECT_EQ(outcome, "Command toggle_fullscreen not allowed by ACL");
    EXPECT_FALSE(program.window_state(game).value("fullscreen", true));
    EXPECT_TRUE(home.opened().empty());
}

TEST(GameWindow, TheLoginCookieIsSentAgainAfterARestart)
{
    DevSite site;
    Home home;
    {
        Launcher program(home, against(site));
        ASSERT_NO_FATAL_FAILURE(play(program, site, false));
        EXPECT_EQ(program.eval(game, "return document.getElementById('login').textContent;"), "Sessão: nova");
        display().close(program.window());
        EXPECT_EQ(program.wait_exit(15s), 0);
    }
    json first = site.get("/game/visits");
    ASSERT_EQ(first.size(), 1u) << first.dump();
    EXPECT_EQ(first[0]["cookie"], "");
    {
        Launcher program(home, against(site));
        ASSERT_NO_FATAL_FAILURE(play(program, site, false));
        EXPECT_EQ(program.eval(game, "return document.getElementById('login').textContent;"), "Sessão: entrou antes");
    }
    json visits = site.get("/game/visits");
    ASSERT_EQ(visits.size(), 2u) << visits.dump();
    EXPECT_TRUE(visits[1]["cookie"].get<std::string>().starts_with("vd_login=jogador-")) << visits.dump();
}

}
}
