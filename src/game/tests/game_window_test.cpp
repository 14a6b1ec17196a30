// The game window's settings and its page script as filled in by the program.

#include "game/game_window.h"

#include "config/config.h"

#include <gtest/gtest.h>


namespace valdora::game {
namespace {

// Keeps the handed-on addresses in call order, so a test can compare the whole list and no real
// browser opens.
struct RecordingOpener final : platform::Opener {
    std::vector<std::string> opened;
    void open(std::string const& address) override { opened.push_back(address); }
};

TEST(GamePageScript, FilledOnceWithTheProgramsValues)
{
    std::string script = game_page_script();
    // A leftover "{{" would mean that a placeholder in the template was not filled in.
    EXPECT_EQ(script.find("{{"), std::string::npos);
    EXPECT_NE(script.find(R"(launcher: "0.1.3", platform: "windows")"), std::string::npos);
    EXPECT_NE(script.find("if (true) {"), std::string::npos);
    EXPECT_NE(script.find(R"(if ("windows" === 'android'))"), std::string::npos);

    // Other values in the same template show that all three come from the arguments: the version,
    // the platform name and the boolean written as a bare true or false.
    std::string phone = fill_game_page_script("9.9.9", "android", false);
    EXPECT_NE(phone.find(R"(launcher: "9.9.9", platform: "android")"), std::string::npos);
    EXPECT_NE(phone.find("if (false) {"), std::string::npos);
    EXPECT_NE(phone.find(R"(if ("android" === 'android'))"), std::string::npos);
}

TEST(GameWindow, SettingsAndRulesBoundToTheStartOrigin)
{
    auto start = url::parse("http://127.0.0.1:8080/game#/aventura");
    ASSERT_TRUE(start.ok());
    RecordingOpener opener;
    // The callbacks in the settings hand addresses to this opener, so it is declared first and
    // outlives them.
    auto settings = game_window_settings(*start, true, opener);
    EXPECT_EQ(settings.label, "game");
    EXPECT_EQ(std::get<platform::RemotePage>(settings.content).address, "http://127.0.0.1:8080/game#/aventura");
    EXPECT_EQ(settings.title, "Valdora");
    EXPECT_EQ(settings.inner_size.width, 1366);
    EXPECT_EQ(settings.inner_size.height, 820);
    ASSERT_TRUE(settings.minimum_size.has_value());
    EXPECT_EQ(settings.minimum_size->width, 960);
    EXPECT_EQ(settings.minimum_size->height, 600);
    EXPECT_TRUE(settings.centred && settings.resizable && settings.maximisable && settings.minimisable && settings.closable);
    EXPECT_TRUE(settings.decorations && settings.visible && settings.maximised);
    ASSERT_TRUE(settings.background.has_value());
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping
    // and would split the array at its commas.
    EXPECT_EQ((std::array { settings.background->red, settings.background->green, settings.background->blue, settings.background->alpha }),
        (std::array<std::uint8_t, 4> { 23, 13, 51, 255 }));
    EXPECT_EQ(settings.browser_arguments, config::browser_arguments);
    EXPECT_EQ(settings.initialisation_scripts, std::vector<std::string> { game_page_script() });

    EXPECT_TRUE(settings.on_navigation("http://127.0.0.1:8080/other"));
    // Only the port differs from the start address, 9090 against 8080, which is enough to make it
    // another origin. The refusal also hands the address to the opener, which is why it comes
    // first in the list below.
    EXPECT_FALSE(settings.on_navigation("http://127.0.0.1:9090/other"));
    settings.on_new_window("https://valdora-online.game/");
    EXPECT_EQ(opener.opened, (std::vector<std::string> { "http://127.0.0.1:9090/other", "https://valdora-online.game/" }));
    // The second argument decides whether the window opens maximised.
    EXPECT_FALSE(game_window_settings(*start, false, opener).maximised);
}

}
}
