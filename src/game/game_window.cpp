/*
 * Builds the description of the game window without creating it: the page script is filled from
 * its template, and the link rules become callbacks that carry the start address's origin and a
 * reference to the opener.
 */
#include "game/game_window.h"

#include "config/config.h"
#include "game/game_page_script.h"
#include "game/link_rules.h"


namespace valdora::game {

namespace {

// The search resumes behind the inserted value, so a value containing its own placeholder is not
// expanded again and the loop ends.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value)
{
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

}

std::string fill_game_page_script(std::string_view launcher_version, std::string_view platform, bool desktop)
{
    std::string script(game_page_script_template);
    // The replacements run one after another over the whole text, so a version containing
    // "{{platform}}" would have that part filled in by the next call.
    replace_all(script, "{{launcher_version}}", launcher_version);
    replace_all(script, "{{platform}}", platform);
    replace_all(script, "{{desktop}}", desktop ? "true" : "false");
    return script;
}

std::string game_page_script()
{
    // The page is told it runs in the Windows launcher: the site knows no other desktop.
    return fill_game_page_script(config::version, "windows", true);
}

platform::WindowSettings game_window_settings(url::Url const& start_address, bool maximised, platform::Opener& opener)
{
    // Worked out once and copied into on_navigation, so later navigations are judged against the
    // start address, not against the page then showing.
    GameOrigin origin = GameOrigin::of(start_address);
    return {
        .label = std::string(config::game_label),
        .content = platform::RemotePage { start_address.href() },
        .title = std::string(config::product_name),
        .inner_size = { 1366, 820 },
        .minimum_size = platform::Size { 960, 600 },
        .centred = true,
        .resizable = true,
        .maximisable = true,
        .minimisable = true,
        .closable = true,
        .decorations = true,
        .visible = true,
        .maximised = maximised,
        .background = window_background,
        .browser_arguments = std::string(config::browser_arguments),
        .initialisation_scripts = { game_page_script() },
        .on_navigation = [origin, &opener](std::string const& address) { return game_navigation_rule(origin, address, opener); },
        .on_new_window = [&opener](std::string const& address) { game_new_window_rule(address, opener); },
        // navigation_guard_rule.cpp reads the origin from it as above.
        .navigation_guard = start_address.href(),
    };
}

}
