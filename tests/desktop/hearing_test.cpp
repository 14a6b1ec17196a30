// What a blind player hears: Debian's Orca screen reader (harness/orca.h)
// against the real launcher, keyboard only, in both languages. The opening,
// a Tab cycle, the news, pressing Play and an update's progress, each
// checked against what Orca says.

#include "harness.h"
#include "harness/orca.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace desktop {
namespace {

bool has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

struct Language {
    std::string locale;
    std::string play;                 // Play's name
    std::string online;               // the status line once the server answers
    std::string offline;              // the status line while nothing answers
    std::vector<std::string> cycle;   // what each Tab from Play says, in order, back to Play
    std::vector<std::string> news;    // every card's title
    std::string game;                 // the game page's first control
    std::string badge;                // the first card's date and badge, the badge drawn in capitals
    std::string percent;              // how Orca says a percentage after its number
};

std::string capitals(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

void PrintTo(Language const& language, std::ostream* out) { *out << language.locale; }

std::vector<Language> const languages {
    {
        "pt_BR",
        "Jogar",
        "Servidor online",
        "Servidor fora do ar",
        { "Abrir em tela cheia", "Site", "Termos", "Minimizar", "Fechar", "Forja das Estrelas", "Torneio de Inverno", "Jogar" },
        { "Forja das Estrelas", "Torneio de Inverno", "Manutenção programada" },
        "Mesma origem",
        "02/12 Novo",
        "porcento",
    },
    {
        "en_US",
        "Play",
        "Server online",
        "Server offline",
        { "Open in full screen", "Website", "Terms", "Minimize", "Close", "Star Forge", "Torneio de Inverno", "Play" },
        { "Star Forge", "Torneio de Inverno", "Manutenção programada" },
        "Mesma origem",
        "02/12 New",
        "percent",
    },
};

class Hearing : public testing::TestWithParam<Language> { };

// Against the development site: the opening speaks Play, and Play is heard
// with the server's status; Tab goes round every control, each heard by its name, and comes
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
    // Play's description carries the server's status: heard at the opening,
    // before any key.
    EXPECT_TRUE(orca.hear(0, [&](auto const& said) { return has(said, language.online); }, 15s))
        << "the opening did not speak the server's status with Play:\n" << orca.transcript();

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

    // The style draws the badge in capitals; it is heard with its card's link
    // as a word, never in capitals, which some voices spell or shout.
    EXPECT_TRUE(orca.hear(0, [&](auto const& said) { return has(said, language.badge); }, 15s))
        << "the badge was not heard as " << language.badge << "; said:\n" << orca.transcript();
    auto const all = orca.said();
    EXPECT_TRUE(std::ranges::none_of(all, [&](auto const& said) { return has(said, capitals(language.badge)); }))
        << capitals(language.badge) << " was heard in capitals:\n" << orca.transcript();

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

// A percentage as Orca says a progress bar's value: "50 porcento".
bool says_a_percentage(std::string const& said, Language const& language)
{
    return std::regex_search(said, std::regex("(^|\\s)\\d+ " + language.percent + "\\b"));
}

// Where in `said` the first utterance that matches is, from `from` on.
template<typename Predicate>
std::optional<size_t> index_of(std::vector<std::string> const& said, Predicate matches, size_t from = 0)
{
    for (size_t i = from; i < said.size(); ++i) {
        if (matches(said[i]))
            return i;
    }
    return std::nullopt;
}

// An update is followed with no key pressed: the opening focuses Play, then
// the download's progress is heard. The update site answers late, so the
// download starts once Play has been heard, and holds the installer's second
// half back for longer than Orca waits between two readings of a progress
// bar; the launcher then installs and ends.
TEST_P(Hearing, AnUpdatesProgressWithPlayFocused)
{
    auto const& language = GetParam();
    DevSite site;
    DevSite updates({ .https = true, .update_pause_ms = 12000, .latency_ms = 4000 });
    Home home;
    PlayerProcesses ends(home);
    Orca orca(home, speaking(language.locale));
    Launcher valdora(home, { .program = Launcher::Program::Valdora, .server = site.origin(), .update_url = updates.manifest("good"), .environment = speaking(language.locale) });
    ASSERT_FALSE(valdora.window().empty());

    EXPECT_TRUE(orca.hear(0, [&](auto const& said) { return has(said, language.play); }, 40s))
        << "the opening did not speak Play:\n" << orca.transcript();
    EXPECT_TRUE(orca.hear(0, [&](auto const& said) { return says_a_percentage(said, language); }, 60s))
        << "the download's progress was not heard:\n" << orca.transcript();
    // Heard after Play, with no key pressed in between: Play had the focus.
    auto const said = orca.said();
    auto const play = index_of(said, [&](auto const& one) { return has(one, language.play); });
    auto const progress = index_of(said, [&](auto const& one) { return says_a_percentage(one, language); });
    ASSERT_TRUE(play && progress) << orca.transcript();
    EXPECT_LT(*play, *progress) << "the progress was heard before Play:\n" << orca.transcript();
}

// A status that changes while Play keeps the focus is heard with no key
// pressed: the launcher starts while nothing answers at the site's address,
// then the site comes up. Asked where the focus is (Orca's KP_Enter), Play is
// then read with the status as it is now.
TEST_P(Hearing, AStatusChangeWithPlayFocused)
{
    auto const& language = GetParam();
    int const port = free_port();
    Home home;
    PlayerProcesses ends(home);
    Orca orca(home, speaking(language.locale));
    Launcher valdora(home, { .program = Launcher::Program::Valdora, .server = "http://127.0.0.1:" + std::to_string(port), .environment = speaking(language.locale) });
    WindowId window = valdora.window();
    ASSERT_FALSE(window.empty());

    EXPECT_TRUE(orca.hear(0, [&](auto const& said) { return has(said, language.play); }, 40s))
        << "the opening did not speak Play:\n" << orca.transcript();
    EXPECT_TRUE(orca.hear(0, [&](auto const& said) { return has(said, language.offline); }, 15s))
        << "the opening did not speak the server offline:\n" << orca.transcript();

    // The page asks again 8 s after an offline answer.
    size_t const from = orca.said().size();
    DevSite site({ .port = port });
    EXPECT_TRUE(orca.hear(from, [&](auto const& said) { return has(said, language.online); }, 30s))
        << "the server coming online was not heard with Play focused:\n" << orca.transcript(from);

    size_t const asked = orca.said().size();
    display().send_keys(window, "KP_Enter");
    EXPECT_TRUE(orca.hear(asked, [&](auto const& said) { return has(said, language.play); }, 15s)
        && orca.hear(asked, [&](auto const& said) { return has(said, language.online); }, 5s))
        << "asking where the focus is did not say Play with the server online:\n" << orca.transcript(asked);
}

INSTANTIATE_TEST_SUITE_P(Languages, Hearing, testing::ValuesIn(languages),
    [](auto const& language) { return language.param.locale; });

}
}
