// Every player: what a screen reader finds in the real launcher and does with
// it (AT-SPI, through harness/screen_reader.h), in both languages; the
// desktop's "less motion" setting reaching the page at start and while it
// runs; and a launcher nobody can see, which runs no page timers and draws no
// frame until it is seen again, and then has the keyboard back.

#include "harness.h"

#include <signal.h>

#include <algorithm>

namespace desktop {
namespace {

bool in_live_region(json const& node) { return node["attributes"].contains("container-live"); }

// What a screen reader stops at, in reading order: the window, the controls
// with the actions it can take on them, the headings and the live regions.
std::vector<std::string> stops(json const& tree)
{
    std::vector<std::string> found;
    for (auto const& node : tree) {
        std::string const role = node["role"];
        auto const& attributes = node["attributes"];
        bool live = attributes.contains("live");
        if (!live && role != "frame" && role != "push button" && role != "link" && role != "check box" && role != "heading")
            continue;
        std::string entry = role;
        if (!node["name"].get<std::string>().empty())
            entry += " | " + node["name"].get<std::string>();
        // Play's description is the status and update lines, which change
        // (the page tests check it): left out here.
        bool const play = attributes.value("id", "") == "play";
        if (!play && !node["description"].get<std::string>().empty())
            entry += " | described: " + node["description"].get<std::string>();
        if (attributes.contains("level"))
            entry += " | level " + attributes["level"].get<std::string>();
        if (live)
            entry += " | live " + attributes["live"].get<std::string>();
        for (auto const& action : node["actions"]) {
            if (!action.get<std::string>().empty())
                entry += " | " + action.get<std::string>();
        }
        found.push_back(entry);
    }
    return found;
}

// The texts shown in live regions.
std::vector<std::string> live_texts(json const& tree)
{
    std::vector<std::string> texts;
    for (auto const& node : tree) {
        if (in_live_region(node) && !node["attributes"].contains("live") && !node["text"].get<std::string>().empty())
            texts.push_back(node["text"]);
    }
    return texts;
}

struct Language {
    std::string locale;
    std::vector<std::string> stops;
    std::string online; // how the status line begins when the server answers
};

class ScreenReaderTree : public testing::TestWithParam<Language> { };

// Against the development site: its news cards, two of which open a page,
// and a third that opens nothing and is no control.
TEST_P(ScreenReaderTree, FindsTheWindowItsControlsHeadingsAndLiveRegionsByName)
{
    DevSite site;
    Home home;
    Launcher valdora(home, { .program = Launcher::Program::Valdora, .server = site.origin(), .environment = speaking(GetParam().locale) });
    ScreenReader reader(home, valdora.pid());
    json tree;
    bool complete = eventually([&] {
        tree = reader.tree();
        auto texts = live_texts(tree);
        return stops(tree) == GetParam().stops && !texts.empty() && texts.front().starts_with(GetParam().online);
    },
        40s, 250ms);
    EXPECT_EQ(stops(tree), GetParam().stops);
    EXPECT_TRUE(complete) << "the status line says: " << testing::PrintToString(live_texts(tree));
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenReaderTree,
    testing::Values(
        Language {
            "pt_BR",
            {
                "frame | Valdora",
                "link | Site | jump",
                "link | Termos | jump",
                "push button | Minimizar | press",
                "push button | Fechar | press",
                "heading | Valdora | level 1",
                "heading | Novidades | level 2",
                "link | Forja das Estrelas | described: 02/12 Novo Novas fusões chegaram: combine cristais e descubra criaturas raras 🐉 | jump",
                "link | Torneio de Inverno | described: 28/11 Inscrições abertas até domingo. Boa sorte, exploradores! | jump",
                "heading | Manutenção programada | level 3",
                "status bar | live polite",
                "push button | Jogar | press",
                "check box | Abrir em tela cheia | described: F11 | check",
                "status bar | live polite",
            },
            "Servidor online · ",
        },
        Language {
            "en_US",
            {
                "frame | Valdora",
                "link | Website | jump",
                "link | Terms | jump",
                "push button | Minimize | press",
                "push button | Close | press",
                "heading | Valdora | level 1",
                "heading | News | level 2",
                "link | Star Forge | described: 02/12 New New fusions are here: combine crystals and discover rare creatures 🐉 | jump",
                "link | Torneio de Inverno | described: 28/11 Inscrições abertas até domingo. Boa sorte, exploradores! | jump",
                "heading | Manutenção programada | level 3",
                "status bar | live polite",
                "push button | Play | press",
                "check box | Open in full screen | described: F11 | check",
                "status bar | live polite",
            },
            "Server online · ",
        }),
    [](auto const& language) { return language.param.locale; });

// Started while nothing answers at the site's address, the launcher says it
// is offline; once the site is up, the status line's next answer reaches the
// screen reader as an addition to the live region.
TEST(ScreenReader, HearsTheStatusLineWhenTheServerComesOnline)
{
    Home home;
    int const port = free_port();
    Launcher valdora(home, { .program = Launcher::Program::Valdora, .server = "http://127.0.0.1:" + std::to_string(port), .environment = speaking("en_US") });
    ScreenReader reader(home, valdora.pid());
    // The page's objects exist once a screen reader has asked for them.
    ASSERT_TRUE(eventually([&] {
        auto texts = live_texts(reader.tree());
        return std::find(texts.begin(), texts.end(), "Server offline. Trying again...") != texts.end();
    },
        30s, 250ms))
        << "the status line never said the server was offline";

    DevSite site({ .port = port });
    EXPECT_TRUE(reader.heard([](json const& event) {
        return event["event"] == "object:children-changed:add" && event["live"] == "polite"
            && event["text"].get<std::string>().starts_with("Server online · ");
    },
        30s))
        << "no announcement of the server online";
}

// A screen reader presses Play: the game page opens in a window of its own,
// maximised (there is no state file yet), and the launcher window goes.
TEST(ScreenReader, PressesPlayAndTheGameWindowOpens)
{
    DevSite site;
    Home home;
    Launcher valdora(home, { .program = Launcher::Program::Valdora, .server = site.origin(), .environment = speaking("en_US") });
    ScreenReader reader(home, valdora.pid());
    ASSERT_TRUE(reader.wait_for("push button", "Play")) << "no Play button";
    EXPECT_EQ(reader.act("push button", "Play", "press"), "");
    EXPECT_TRUE(eventually([&] { return site.get("/game/visits").size() == 1; }, 30s)) << "the game page was not asked for";
    EXPECT_TRUE(eventually([&] {
        auto shown = display().windows({ .pid = valdora.pid() });
        return shown.size() == 1 && display().is_maximised(shown.front());
    },
        20s))
        << "no maximised game window alone";
}

// GTK's animations setting as the desktop has it: at start from the
// configuration (X11 without a settings daemon: settings.ini; Wayland: the
// desktop's GSettings key, here through the keyfile backend), and while the
// launcher runs from a settings daemon (X11: xsettingsd, the XSETTINGS
// manager of desktops without GNOME's) or the changed key.
class DesktopAnimations {
public:
    explicit DesktopAnimations(Home const& home)
        : m_home(home)
        , m_wayland(display().name() == "wayland")
    {
    }

    // The environment a launcher needs to read the setting from here.
    Environment environment() const
    {
        if (m_wayland)
            return { { "GSETTINGS_BACKEND", "keyfile" } };
        return {};
    }

    // Before the launcher starts.
    void set_at_start(bool enabled)
    {
        if (m_wayland)
            return write_keyfile(enabled);
        fs::create_directories(m_home.config() / "gtk-3.0");
        std::ofstream(m_home.config() / "gtk-3.0/settings.ini") << "[Settings]\ngtk-enable-animations=" << (enabled ? 1 : 0) << "\n";
    }

    // While it runs.
    void change(bool enabled)
    {
        if (m_wayland)
            return write_keyfile(enabled);
        fs::path const file = m_home.path() / "xsettingsd.conf";
        std::ofstream(file) << "Gtk/EnableAnimations " << (enabled ? 1 : 0) << "\n";
        if (!m_daemon)
            m_daemon.emplace("/usr/bin/env", std::vector<std::string> { "xsettingsd", "-c", file.string() }, m_home.environment(), Process::Io::Captured, m_home.logs());
        else
            kill(m_daemon->pid(), SIGHUP); // reads its file again
    }

private:
    void write_keyfile(bool enabled)
    {
        fs::path const folder = m_home.config() / "glib-2.0/settings";
        fs::create_directories(folder);
        // Written whole and renamed, as the keyfile backend itself does.
        std::ofstream(folder / "keyfile.new") << "[org/gnome/desktop/interface]\nenable-animations=" << (enabled ? "true" : "false") << "\n";
        fs::rename(folder / "keyfile.new", folder / "keyfile");
    }

    Home const& m_home;
    bool m_wayland;
    std::optional<Process> m_daemon;
};

std::string const launcher = "launcher";
std::string const page_ready = "return document.readyState === 'complete' && !!document.querySelector('#news .nc');";
std::string const less_motion = "matchMedia('(prefers-reduced-motion: reduce)').matches";

TEST(LessMotion, TheDesktopSettingReachesThePageAtStartAndWhileItRuns)
{
    Home home;
    DesktopAnimations animations(home);
    animations.set_at_start(false);
    Launcher probe(home, { .environment = animations.environment() });
    ASSERT_TRUE(probe.wait_for(launcher, page_ready));
    EXPECT_EQ(probe.eval(launcher, "return " + less_motion + ";"), true) << "animations off at start";
    std::string const still = "scale(1.07) translate(-0.75%, -0.5%)";
    // The background art stands still in the middle of its drift.
    EXPECT_EQ(probe.eval(launcher, "return document.querySelector('.bg').style.transform;"), still);
    ASSERT_EQ(probe.eval(launcher, "window.__changes = []; window.__query = matchMedia('(prefers-reduced-motion: reduce)');"
                                   "__query.addEventListener('change', (e) => __changes.push(e.matches)); return true;"),
        true);

    // The page hears of each change, and its motion follows: the drift
    // moves again, then stands still in the middle once more.
    animations.change(true);
    EXPECT_TRUE(probe.wait_for(launcher, "return __changes.join() === 'false';")) << "animations turned on while running";
    EXPECT_TRUE(probe.wait_for(launcher, "return document.querySelector('.bg').style.transform !== " + json(still).dump() + ";"));
    animations.change(false);
    EXPECT_TRUE(probe.wait_for(launcher, "return __changes.join() === 'false,true';")) << "animations turned off again";
    EXPECT_EQ(probe.eval(launcher, "return document.querySelector('.bg').style.transform;"), still);
}

// Another program's window over the whole screen, as a player's other
// program would be: a GTK window in full screen, on the display server of the
// run. (/usr/bin/python3: the distribution's Python, which has the bindings.)
Process cover_the_screen(Home const& home)
{
    std::string const script = "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk; "
                               "w = Gtk.Window(title='cover'); w.set_default_size(1920, 1080); w.connect('destroy', Gtk.main_quit); "
                               "w.show_all(); w.fullscreen(); Gtk.main()";
    return Process("/usr/bin/python3", { "-c", script }, home.environment(), Process::Io::Captured, home.logs());
}

// Counts, from inside the page, what runs there: its short timers as they
// fire (the motion; the status line's request, seconds apart, is left out)
// and animation frames. Each call returns [visibility, timers, frames] since
// the last call.
std::string const beats = R"(
    if (!window.__beats) {
      window.__beats = { timers: 0, frames: 0 };
      const set = window.setTimeout;
      window.setTimeout = (run, ms, ...rest) => set(() => { if (!(ms >= 1000)) __beats.timers++; run(...rest); }, ms);
      const frame = () => { __beats.frames++; requestAnimationFrame(frame); };
      requestAnimationFrame(frame);
    }
    const seen = [document.visibilityState, __beats.timers, __beats.frames];
    __beats.timers = __beats.frames = 0;
    return seen;)";

TEST(Unseen, ACoveredLauncherRunsNothingUntilItIsSeenAgainAndThenHasTheKeyboard)
{
    Home home;
    Launcher probe(home);
    ASSERT_TRUE(probe.wait_for(launcher, page_ready));
    WindowId window = probe.window();
    ASSERT_FALSE(window.empty());
    auto running = [&] {
        auto seen = probe.eval(launcher, beats);
        return seen[0] == "visible" && seen[1] > 0 && seen[2] > 0;
    };
    ASSERT_TRUE(eventually(running, 10s, 500ms)) << "the page's motion does not run";

    {
        Process cover = cover_the_screen(home);
        ASSERT_TRUE(probe.wait_for(launcher, "return document.visibilityState === 'hidden';", 20s))
            << "the covered page is still told it is seen; the cover window says: " << cover.errors();
        probe.eval(launcher, beats);
        EXPECT_TRUE(throughout([&] { return probe.eval(launcher, beats) == json::array({ "hidden", 0, 0 }); }, 3s, 500ms))
            << "the covered page runs: " << probe.eval(launcher, beats);
    }

    // Uncovered: the motion runs again, and keys reach the page (Tab moves
    // the focus from Play, where the page opens, to the check box; or to the
    // first control when nothing has it yet).
    EXPECT_TRUE(eventually(running, 20s, 500ms)) << "the page did not come back: " << probe.eval(launcher, beats);
    display().send_keys(window, "Tab");
    EXPECT_TRUE(probe.wait_for(launcher, "return document.activeElement.id === 'fs' || document.activeElement.getAttribute('data-href') === '/';"))
        << "Tab did not reach the page: the focus is on " << probe.eval(launcher, "return document.activeElement.outerHTML.slice(0, 80);");
}

}
}
