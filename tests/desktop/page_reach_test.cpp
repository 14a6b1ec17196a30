// What the game's pages can reach in the real program against the
// development site: no page or frame makes it save a file, no frame and no
// forged event or key calls the bridge, and a window whose web process ends
// comes back at its start address.

#include "game_window_support.h"
#include "harness.h"

#include <algorithm>

namespace desktop {
namespace {

void play(Launcher& program, DevSite const& site)
{
    ASSERT_TRUE(program.wait_for(launcher, launcher_ready));
    ASSERT_EQ(program.eval(launcher, "setTimeout(() => document.getElementById('play').click(), 0); return true;"), true);
    ASSERT_TRUE(program.wait_for_window(game, [](json const& state) { return state.is_object(); })) << "no game window";
    ASSERT_TRUE(program.wait_for(game, game_page_ready(site)));
}

bool requested(DevSite const& site, std::string const& part)
{
    json const requests = site.get("/devsite/requests");
    return requests.is_array() && std::any_of(requests.begin(), requests.end(), [&](json const& r) {
        return r.value("path", "").find(part) != std::string::npos;
    });
}

// Files anywhere in the home whose name holds one of `names`, and a downloads folder.
std::vector<std::string> saved_files(Home const& home, std::vector<std::string> const& names)
{
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(home.path(), fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::string const name = it->path().filename().string();
        bool const named = std::any_of(names.begin(), names.end(), [&](std::string const& n) { return name.find(n) != std::string::npos; });
        if (named || name == "Downloads")
            found.push_back(it->path().string());
    }
    return found;
}

TEST(PageReach, NoPageOrFrameMakesTheProgramSaveAFile)
{
    DevSite site;
    Home home;
    Launcher::Options options = against(site);
    // Without a downloads folder the engine saves into the home folder: this one.
    options.environment = { { "HOME", home.path().string() } };
    Launcher program(home, options);
    ASSERT_NO_FATAL_FAILURE(play(program, site));
    std::string const other = site.other_origin();
    auto frame = [](std::string const& address) {
        return "setTimeout(() => { const f = document.createElement('iframe'); f.src = " + json(address).dump()
            + "; document.body.appendChild(f); }, 0); return true;";
    };
    struct Way {
        char const* label;
        std::string name; // the file the site names
        std::string script;
    } const ways[] {
        // From a timer, without any gesture.
        { "a frame of another origin", "dropped-other", frame(other + "/game/nav/attachment?name=dropped-other.desktop") },
        { "a frame of the site's origin", "bash_profile", frame("/game/nav/attachment?name=.bash_profile") },
        { "a frame, a type the engine cannot show", "unshowable", frame("/game/nav/attachment?name=unshowable&type=application/x-desktop&inline=1") },
        { "a link with a download attribute", "linked",
            "const a = document.createElement('a'); a.href = '/game/nav/attachment?name=linked.desktop'; a.download = 'linked.desktop';"
            "document.body.appendChild(a); a.click(); return true;" },
        { "a path in the name", "autostart", frame("/game/nav/attachment?name=config%2Fautostart%2Fautostart.desktop") },
        { "the top frame", "top-frame", "location.href = '/game/nav/attachment?name=top-frame.desktop'; return true;" },
    };
    std::vector<std::string> names;
    for (auto const& way : ways) {
        names.push_back(way.name);
        EXPECT_EQ(program.eval(game, way.script), true) << way.label;
        EXPECT_TRUE(eventually([&] { return requested(site, way.name); }))
            << way.label << ": the site was never asked";
    }
    // Saving would follow the answer at once; nothing is saved, and the game page stays.
    EXPECT_TRUE(throughout([&] { return saved_files(home, names).empty(); }, 2s)) << saved_files(home, names).front();
    EXPECT_EQ(program.eval(game, "return location.href;"), site.origin() + "/game#/aventura");
    EXPECT_TRUE(home.opened().empty());
}

// Runs in a frame of the game page's own origin and tries every way to reach
// the top document's bridge; reports what it saw.
std::string const from_a_frame = R"JS((async () => {
  const report = { parentBridge: typeof parent.__VALDORA__ };
  try { await parent.__VALDORA__.invoke('toggle_fullscreen'); report.parentCall = 'resolved'; } catch (e) { report.parentCall = 'refused'; }
  try { await window.__VALDORA__.invoke('toggle_fullscreen'); report.ownCall = 'resolved'; } catch (e) { report.ownCall = 'refused'; }
  const call = JSON.stringify({ id: 1, cmd: 'toggle_fullscreen', args: {} });
  parent.document.dispatchEvent(new CustomEvent('valdora:invoke', { detail: call }));
  parent.document.dispatchEvent(new parent.CustomEvent('valdora:invoke', { detail: call }));
  const channel = new MessageChannel();
  parent.postMessage('valdora:bridge-port', '*', [channel.port2]);
  channel.port1.postMessage(call);
  parent.dispatchEvent(new KeyboardEvent('keydown', { key: 'F11', bubbles: true }));
  return report;
})())JS";

TEST(PageReach, OnlyARealKeyInTheTopDocumentCallsTheBridge)
{
    DevSite site;
    Home home;
    Launcher program(home, against(site));
    ASSERT_NO_FATAL_FAILURE(play(program, site));
    auto fullscreen = [&] { return program.window_state(game).value("fullscreen", false); };

    // The site's own scripts find no bridge, and forged events reach nothing.
    EXPECT_EQ(program.eval(game, R"(
        const call = JSON.stringify({ id: 1, cmd: 'toggle_fullscreen', args: {} });
        document.dispatchEvent(new CustomEvent('valdora:invoke', { detail: call }));
        window.postMessage('valdora:bridge-port', '*', [new MessageChannel().port2]);
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F11', bubbles: true }));
        return typeof window.__VALDORA__;)"),
        "undefined");

    struct Frame {
        char const* label;
        std::string make; // sets f
    } const frames[] {
        { "same origin", "f.src = '/game/outra';" },
        { "srcdoc", "f.srcdoc = '<p>quadro</p>';" },
        { "about:blank", "f.src = 'about:blank';" },
    };
    for (auto const& frame : frames) {
        json report = program.eval(game, "const f = document.createElement('iframe');" + frame.make
                + "await new Promise((r) => { f.onload = r; document.body.appendChild(f); });"
                  "const report = await f.contentWindow.eval(" + json(from_a_frame).dump() + "); f.remove(); return report;");
        EXPECT_EQ(report, (json { { "parentBridge", "undefined" }, { "parentCall", "refused" }, { "ownCall", "refused" } }))
            << frame.label;
    }
    EXPECT_TRUE(throughout([&] { return !fullscreen(); }, 2s)) << "a page or a frame put the window in full screen";

    // A real F11 still does.
    WindowId window = program.window();
    ASSERT_FALSE(window.empty());
    display().send_keys(window, "F11");
    EXPECT_TRUE(program.wait_for_window(game, [](json const& state) { return state.value("fullscreen", false); }));
}

TEST(SiteReach, RedirectsThatCarryABodyAreFollowed)
{
    DevSite site({ .moved_documents = true });
    Home home;
    Launcher program(home, against(site));
    ASSERT_TRUE(program.wait_for(launcher, launcher_ready));
    std::string const status = program.invoke(launcher, "server_status", json::object());
    ASSERT_TRUE(status.starts_with("resolved: ")) << status;
    EXPECT_EQ(json::parse(status.substr(10)).value("online", false), true) << status;
    EXPECT_TRUE(program.wait_for(launcher, "return document.getElementById('news').textContent.includes('Torneio de Inverno');")) << "the news were not shown";
    EXPECT_TRUE(requested(site, "/api/public/showcase?moved=1"));
    EXPECT_TRUE(requested(site, "/download/launcher.json?moved=1"));
}

TEST(PageReach, AnEndedWebProcessBringsTheStartAddressBackAndRepeatedEndsAMessage)
{
    DevSite site;
    Home home;
    Launcher program(home, against(site));
    ASSERT_NO_FATAL_FAILURE(play(program, site));
    // A top-frame navigation the site redirects to file: ends the page's web process.
    std::string const end_process = "window.__before = true; location.href = '/game/nav/redirect?to=' + encodeURIComponent('file:///etc/hostname'); return true;";
    std::string const fresh_game_page = "return location.pathname === '/game' && document.readyState === 'complete' && !window.__before;";
    for (int end = 1; end <= 2; ++end) {
        EXPECT_EQ(program.eval(game, end_process), true) << end;
        EXPECT_TRUE(program.wait_for(game, fresh_game_page)) << "the start address did not come back after end " << end;
    }
    // The third end in a short time: a message with a way back instead of another load.
    EXPECT_EQ(program.eval(game, end_process), true);
    EXPECT_TRUE(program.wait_for(game, "return !!document.getElementById('retry');")) << "no message after repeated ends";
    EXPECT_EQ(program.eval(game, "return [location.href, document.body.innerText.includes('Try again'), document.body.innerText.includes('Tentar de novo')];"),
        (json { "about:blank", true, true }));
    EXPECT_EQ(program.eval(game, "setTimeout(() => document.getElementById('retry').click(), 0); return true;"), true);
    EXPECT_TRUE(program.wait_for(game, game_page_ready(site))) << "the retry did not load the start address";
    EXPECT_TRUE(home.opened().empty());
}

}
}
