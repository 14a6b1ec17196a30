// What a blind player hears: Debian's Orca screen reader (harness/orca.h)
// against the real launcher, keyboard only, in both languages. The opening,
// a Tab cycle, the news, a change of the server's status, the launcher's
// update and pressing Play, each checked against what Orca says.

#include "harness.h"
#include "harness/orca.h"

#include <algorithm>

namespace desktop {
namespace {

// The environment of a player whose desktop speaks `locale` ("pt_BR",
// "en_US"), compiled from the system's sources once per test program.
Environment speaking(std::string const& locale)
{
    static struct Locales {
        fs::path folder = fs::temp_directory_path() / ("valdora-hearing-locales-" + std::to_string(getpid()));
        ~Locales() { fs::remove_all(folder); }
    } locales;
    fs::path const compiled = locales.folder / (locale + ".UTF-8");
    if (!fs::exists(compiled)) {
        fs::create_directories(locales.folder);
        std::string made = run("localedef -i " + locale + " -f UTF-8 '" + compiled.string() + "' 2>&1; echo status $?");
        EXPECT_TRUE(made.ends_with("status 0\n")) << "cannot make the locale " << locale << ": " << made;
    }
    return {
        { "LOCPATH", locales.folder.string() },
        { "LANG", locale + ".UTF-8" },
        { "LANGUAGE", std::nullopt },
        { "LC_ALL", std::nullopt },
        { "LC_MESSAGES", std::nullopt },
    };
}

bool has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

struct Language {
    std::string locale;
    std::string play;                 // Play's name
    std::string online;               // the status line once the server answers
    std::string offline;              // ... while it does not
    std::vector<std::string> cycle;   // what each Tab from Play says, in order, back to Play
    std::vector<std::string> news;    // every card's title
    std::string downloading;          // the update line during the download
    std::string game;                 // the game page's first control
};

void PrintTo(Language const& language, std::ostream* out) { *out << language.locale; }

std::vector<Language> const languages {
    {
        "pt_BR",
        "Jogar",
        "Servidor online",
        "Servidor fora do ar",
        { "Abrir em tela cheia", "Site", "Termos", "Minimizar", "Fechar", "Forja das Estrelas", "Torneio de Inverno", "Jogar" },
        { "Forja das Estrelas", "Torneio de Inverno", "Manutenção programada" },
        "Baixando a versão 0.2.0...",
        "Mesma origem",
    },
    {
        "en_US",
        "Play",
        "Server online",
        "Server offline",
        { "Open in full screen", "Website", "Terms", "Minimize", "Close", "Star Forge", "Torneio de Inverno", "Play" },
        { "Star Forge", "Torneio de Inverno", "Manutenção programada" },
        "Downloading version 0.2.0...",
        "Mesma origem",
    },
};

class Hearing : public testing::TestWithParam<Language> { };

// Against the development site: the opening speaks Play and the server's
// status; Tab goes round every control, each heard by its name, and comes
// back to Play; every news card is heard, the one that opens nothing too;
// Enter on Play opens the game page, where the focus is heard.
TEST_P(Hearing, TheOpeningATabCycleTheNewsAndPlay)
{
    auto const& language = GetParam();
    DevSite site;
    Home home;
    PlayerProcesses ends(home);
    Orca orca(home, speaking(language.locale));
    Launcher valdora(home, { .program = Launcher::Program::Valdora, .server = site.origin(), .environment = speaking(language.locale) });
    WindowId window = valdora.window();
    ASSERT_FALSE(window.empty());

    EXPECT_TRUE(orca.hear(0, [&](auto const& said) { return has(said, language.play); }, 40s))
        << "the opening did not speak Play:\n" << orca.transcript();
    EXPECT_TRUE(orca.hear(0, [&](auto const& said) { return has(said, language.online); }, 40s))
        << "the opening did not speak the server's status:\n" << orca.transcript();

    for (auto const& name : language.cycle) {
        size_t const from = orca.said().size();
        display().send_keys(window, "Tab");
        EXPECT_TRUE(orca.hear(from, [&](auto const& said) { return has(said, name); }, 15s))
            << "Tab to " << name << " was not heard; said:\n" << orca.transcript(from);
    }

    // The cards that open a page were heard on the way round; the one that
    // opens nothing is no control: its title is reached by headings (Orca's
    // H key).
    for (int i = 0; i < 4; ++i)
        display().send_keys(window, "h");
    for (auto const& card : language.news) {
        EXPECT_TRUE(orca.hear(0, [&](auto const& said) { return has(said, card); }, 15s))
            << "the card " << card << " was not heard; said:\n" << orca.transcript();
    }

    // Tab on to Play, and Enter.
    ASSERT_TRUE(eventually([&] {
        size_t const from = orca.said().size();
        display().send_keys(window, "Tab");
        return orca.hear(from, [&](auto const& said) { return has(said, language.play); }, 3s).has_value();
    },
        60s, 0ms))
        << "Tab did not come back to Play:\n" << orca.transcript();
    size_t const pressing = orca.said().size();
    display().send_keys(window, "Return");
    EXPECT_TRUE(eventually([&] { return site.get("/game/visits").size() == 1; }, 30s)) << "the game page was not asked for";
    EXPECT_TRUE(orca.hear(pressing, [&](auto const& said) { return has(said, language.game); }, 30s))
        << "the game page was not heard; said:\n" << orca.transcript(pressing);
}

// The server comes online, and the launcher finds an update and downloads
// it: a player who goes round the page back to Play hears each with it. (Orca
// reads a live region's change or a new description of the focused control
// nowhere in the engine's pages, so nothing is heard without a key.)
TEST_P(Hearing, AStatusChangeAndTheUpdateAreHeardWithPlay)
{
    auto const& language = GetParam();
    DevSite updates({ .https = true, .update_pause_ms = 20000 });
    Home home;
    PlayerProcesses ends(home);
    int const port = free_port();
    Orca orca(home, speaking(language.locale));
    Launcher::Options options { .program = Launcher::Program::Valdora, .server = "http://127.0.0.1:" + std::to_string(port),
        .update_url = updates.manifest("good"), .environment = speaking(language.locale) };
    options.environment.emplace_back("VALDORA_TEST_INSTALLER_RECORD", (home.path() / "installer-arguments").string());
    Launcher valdora(home, options);
    WindowId window = valdora.window();
    ASSERT_FALSE(window.empty());
    // Round the page with Tab until Play says what is `expected`.
    auto back_to_play = [&](auto const& expected) {
        return orca.hear(0, [&](auto const& said) { return has(said, language.play); }, 40s)
            && eventually([&] {
                   size_t const from = orca.said().size();
                   display().send_keys(window, "Tab");
                   return orca.hear(from, expected, 3s).has_value();
               },
                90s, 0ms);
    };

    EXPECT_TRUE(back_to_play([&](auto const& said) { return has(said, language.offline); }))
        << "Play did not say the server is offline:\n" << orca.transcript();
    DevSite site({ .port = port });
    EXPECT_TRUE(back_to_play([&](auto const& said) { return has(said, language.online); }))
        << "Play did not say the server came online:\n" << orca.transcript();
    EXPECT_TRUE(back_to_play([&](auto const& said) { return has(said, language.downloading.substr(0, language.downloading.size() - 3)) && has(said, "%"); }))
        << "Play did not say the update's progress:\n" << orca.transcript();
}

INSTANTIATE_TEST_SUITE_P(Languages, Hearing, testing::ValuesIn(languages),
    [](auto const& language) { return language.param.locale; });

}
}
